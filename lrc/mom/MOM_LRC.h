#pragma once
// The federate's agent of the Management Object Model: it keeps the federate's HLAfederate
// object instance for the federates that subscribe it, counts what the federate does, routes
// the MOM interactions the federate sends, serves those addressed to it and sends its reports.
// Built only for the 2010 interface; one per join while the CRC supports the MOM.
//
// Locks: the subscriber lists and values of the HLAfederate attributes are guarded by the LRC
// state mutex; the report subscriber lists by the agent's own small lock; counters are atomic.
// Nothing is sent while the state mutex is held.
#include <RTI/Handle.h>
#include <RTI/VariableLengthData.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hla/api/flavour.h"
#include "lrc/core/HLAServiceID.h"

class Logger;

namespace zorv {

class FDDmanager;
class LRC;
class Msg2Long;
class MsgInteraction;
class MsgLong;
class MsgRawData;
class RTImessageFactory;
class ResourceManager;

class MOM_LRC {
 public:
  using AttributeIndex = unsigned;
  using SubscribedInteractionIndex = unsigned;
  static constexpr AttributeIndex kAttributeCount = 32;
  static constexpr AttributeIndex kNoAttribute = 32;
  static constexpr SubscribedInteractionIndex kServedCount = 48;
  static constexpr SubscribedInteractionIndex kNotServed = 48;
  static constexpr unsigned kReportCount = 17;
  static constexpr unsigned kFederationInteractionCount = 5;
  static constexpr unsigned kServiceGroups = 7;
  static constexpr std::uint32_t kRTI = 65535;
  static constexpr std::uint32_t kMomInstanceMark = 0xFFFF0000u;
  // Signature of the agent's block in a federate's save image: "MOMLSAV" and a NUL.
  static const char SAVE_SIGNATURE[8];

  // Attribute indexes the code names.
  enum : AttributeIndex {
    A_FEDERATE_HANDLE = 0, A_FEDERATE_NAME = 1, A_FEDERATE_TYPE = 2, A_FEDERATE_HOST = 3, A_RTI_VERSION = 4,
    A_FOM_MODULES = 5, A_TIME_CONSTRAINED = 6, A_TIME_REGULATING = 7, A_ASYNCHRONOUS_DELIVERY = 8,
    A_FEDERATE_STATE = 9, A_TIME_MANAGER_STATE = 10, A_CONVEY_REGIONS = 11, A_CONVEY_PRODUCER = 12,
    A_FIRST_DYNAMIC = 13, A_TIME_GRANTED_TIME = 30, A_TIME_ADVANCING_TIME = 31
  };
  // Report positions.
  enum : unsigned { R_EXCEPTION = 12, R_SERVICE_INVOCATION = 13, R_MOM_EXCEPTION = 14, R_FEDERATE_LOST = 15 };
  // Served interaction indexes the code names.
  enum : SubscribedInteractionIndex {
    I_SET_TIMING = 0, I_MODIFY_ATTRIBUTE_STATE = 1, I_SAVE_BEGUN = 18, I_SAVE_COMPLETE = 19, I_RESTORE_COMPLETE = 20
  };

  struct AttributeProperties {
    std::uint32_t handle = 0;
    bool isStatic = false;
    hlaapi::VariableLengthData value;
    std::vector<std::uint32_t> subscribers;
  };
  struct PublishedInteractionProperties {
    std::uint32_t interactionClass = 0;
    std::array<std::uint32_t, 6> parameters{};
    std::vector<std::uint32_t> subscribers;
  };
  struct SubscribedInteractionProperties {
    std::uint32_t interactionClass = 0;
    std::array<std::uint32_t, 3> parameters{};
    std::wstring name;
  };
  struct ObjectClassStatistics {
    std::atomic<std::uint32_t> instancesUpdated{0};
    std::atomic<std::uint32_t> instancesReflected{0};
    std::array<std::atomic<std::uint32_t>, 4> updatesSent{};
    std::array<std::atomic<std::uint32_t>, 4> reflectionsReceived{};
  };
  struct InteractionClassStatistics {
    std::array<std::atomic<std::uint32_t>, 4> sent{};
    std::array<std::atomic<std::uint32_t>, 4> received{};
  };
  using ParameterMap = std::map<hlaapi::ParameterHandle, hlaapi::VariableLengthData>;

  // Builds the agent for the LRC's current join. A missing MOM element leaves enabled() false
  // (logged with its name); the caller then fails the join.
  explicit MOM_LRC(LRC* lrc);
  ~MOM_LRC();
  MOM_LRC(const MOM_LRC&) = delete;
  MOM_LRC& operator=(const MOM_LRC&) = delete;

  bool enabled() const { return m_enabled.load(); }
  // The LRC's resignation: the agent goes inert; its thread is stopped by stopThreads.
  void disable() { m_enabled = false; }
  // Stops the periodic thread; never called with the LRC state mutex held.
  void stopThreads() { stopPeriodicUpdate(); }

  // ---- tables ----
  AttributeIndex findAttribute(std::uint32_t attribute) const;
  SubscribedInteractionIndex findSubscribedInteraction(std::uint32_t interactionClass) const;
  const PublishedInteractionProperties* findPublishedInteractionProperties(std::uint32_t interactionClass) const;
  std::uint32_t federateObjectClass() const { return m_federateObjectClass; }
  std::uint32_t momObjectInstance() const { return m_momObjectInstance; }
  std::uint32_t federateParameter() const { return m_federateParameter; }
  const AttributeProperties& attribute(AttributeIndex index) const { return m_attributes[index]; }
  const SubscribedInteractionProperties& served(SubscribedInteractionIndex index) const {
    return m_subscribedInteractions[index];
  }
  const PublishedInteractionProperties& report(unsigned position) const { return m_publishedInteractions[position]; }
  std::uint32_t federationInteraction(unsigned index) const { return m_federationInteractions[index]; }
  std::uint64_t updateRegionSetId() const { return m_updateRegionSetId; }
  std::uint32_t updateRegionSetVersion() const { return m_updateRegionSetVersion; }
  // The packed region blocks of the reports; for checkers.
  const std::vector<char>& federateRegionBlock() const { return m_federateRegionBlock; }
  const std::vector<char>& serviceGroupRegionBlock(unsigned group) const { return m_serviceGroupRegionBlocks[group]; }
  std::uint32_t reportPeriod() const { return m_reportPeriod.load(); }
  std::vector<std::uint32_t> reportSubscribers(unsigned position) const;
  const hlaapi::VariableLengthData& encodedTransportation(unsigned kind) const { return m_encodedTransportations[kind]; }
  static std::uint64_t regionIdentifier(std::uint32_t federate, std::uint32_t n) {
    return (std::uint64_t{0xFFFF} << 32) | (std::uint64_t{federate & 0xFFFF} << 16) | n;
  }

  // ---- save image ----
  std::uint32_t savedSize() const;
  int save(void* buffer, std::uint32_t size) const;
  std::uint32_t restore(const void* image, std::uint32_t size);

  // ---- subscribing side: sends 140, 141 and 142 to the owner of a MOM instance ----
  bool addObjectInstanceSubscriber(std::uint32_t object, std::uint32_t rateIndex, const std::vector<std::uint32_t>& handles,
                                   const std::vector<bool>& active, std::uint32_t first);
  bool removeObjectInstanceSubscriber(std::uint32_t object, const std::vector<std::uint32_t>& handles, std::uint32_t first);
  void removeObjectInstanceSubscriber(const std::vector<std::uint32_t>& values,
                                      std::vector<std::unique_ptr<MsgRawData>>& out) const;
  bool addUpdateRegionSetSubscriber(std::uint32_t object);

  // ---- owning side: the handlers take the message and free it on every path ----
  void addObjectInstanceSubscriber(std::unique_ptr<MsgRawData> message);
  void removeObjectInstanceSubscriber(std::unique_ptr<MsgRawData> message);
  void addUpdateRegionSetSubscriber(std::unique_ptr<MsgLong> message);
  void provideAttributeUpdate(std::unique_ptr<MsgRawData> message);
  void modifyAttributeState(std::unique_ptr<MsgRawData> message);
  // Subscriber lists; the caller holds the LRC state mutex.
  AttributeIndex setAttributeSubscriber(std::uint32_t attribute, std::uint32_t federate);
  void removeAttributeSubscriber(std::uint32_t attribute, std::uint32_t federate);
  void removeAttributesSubscriber(std::uint32_t federate);
  std::vector<std::uint32_t> attributeSubscribers(AttributeIndex index) const { return m_attributes[index].subscribers; }

  // ---- periodic and on-change updates ----
  bool startPeriodicUpdate();
  void stopPeriodicUpdate();
  bool periodicUpdateRunning() const { return m_periodicUpdateRunning.load(); }
  // Sets the report period (HLAsetTiming) and starts or stops the thread to match.
  void setReportPeriod(std::uint32_t seconds);
  // Re-encodes a dynamic attribute; the caller holds the LRC state mutex.
  void renewAttribute(AttributeIndex index);
  void ConstrainedStateChanged(bool on);
  void RegulatingStateChanged(bool on);
  void AsynchronousDeliverySwitchChanged(bool on);
  void FederateSaveBegun();
  void FederateRestoreBegun();
  void FederateNowActive();
  void TimeAdvancingState(bool advancing);
  // Periodic cycles whose message went out; for tests of the cycle count.
  std::uint32_t periodicMessagesSent() const { return m_periodicSent.load(); }

  // ---- the federation's FDD grew (a later member's modules): the classes it adds are
  // counted and looked up like the others. The caller holds the LRC state mutex. ----
  void fddGrown(const FDDmanager& fdd);

  // ---- statistics ----
  void DeleteObjectInstanceCalled();
  void RemoveObjectInstanceCalled();
  void RegisterObjectInstanceCalled();
  void DiscoverObjectInstanceCalled();
  void UpdateAttributeValuesCalled(std::uint32_t objectClass, std::uint32_t object, std::uint32_t updatesOfInstance);
  void updateSent(std::uint32_t objectClass, std::uint32_t object, unsigned transportation);
  void ReflectAttributeValuesCalled(std::uint32_t objectClass, std::uint32_t object, std::uint32_t reflectionsOfInstance);
  void reflectReceived(std::uint32_t objectClass, std::uint32_t object, unsigned transportation);
  void interactionSent(std::uint32_t interactionClass, unsigned transportation);
  void interactionReceived(std::uint32_t interactionClass, unsigned transportation);
  ObjectClassStatistics* getObjectClassStatistics(std::uint32_t objectClass);
  InteractionClassStatistics* getInteractionClassStatistics(std::uint32_t interactionClass);
  ObjectClassStatistics* getNextObjectClassStatistics(std::uint32_t& index);
  InteractionClassStatistics* getNextInteractionClassStatistics(std::uint32_t& index);
  std::uint32_t reflectionsReceived() const { return m_reflectionsReceived.load(); }
  std::uint32_t updatesSentCount() const { return m_updatesSent.load(); }
  std::uint32_t interactionsReceived() const { return m_interactionsReceived.load(); }
  std::uint32_t interactionsSent() const { return m_interactionsSent.load(); }
  std::uint32_t objectInstancesUpdated() const { return m_objectInstancesUpdated.load(); }
  std::uint32_t objectInstancesReflected() const { return m_objectInstancesReflected.load(); }
  std::uint32_t objectInstancesDeleted() const { return m_objectInstancesDeleted.load(); }
  std::uint32_t objectInstancesRemoved() const { return m_objectInstancesRemoved.load(); }
  std::uint32_t objectInstancesRegistered() const { return m_objectInstancesRegistered.load(); }
  std::uint32_t objectInstancesDiscovered() const { return m_objectInstancesDiscovered.load(); }
  // The transportation kind 0..3 of a transportation as the message factory sends it.
  unsigned transportationKind(unsigned transportation) const;

  // ---- routing and dispatch ----
  std::uint32_t getInteractionSubscribedByRTI(std::uint32_t interactionClass) const;
  bool isInteractionAllowedInSave(std::uint32_t interactionClass) const;
  bool isInteractionAllowedInRestore(std::uint32_t interactionClass) const;
  bool isInteractionAllowedInSaving(const MsgInteraction& message) const;
  bool isInteractionAllowedInRestoring(const MsgInteraction& message) const;
  bool sendInteractionToRTI(std::uint32_t interactionClass, const ParameterMap& parameters,
                            const hlaapi::VariableLengthData& tag);
  bool preprocessInteractionAndSendToCRC(SubscribedInteractionIndex index, std::uint32_t target,
                                         const ParameterMap& parameters, const hlaapi::VariableLengthData& tag);
  void receiveInteraction(std::unique_ptr<MsgInteraction> message);
  void addInteractionSibscriber(std::unique_ptr<Msg2Long> notice);
  void removeInteractionSibscriber(std::unique_ptr<Msg2Long> notice);

  // ---- handlers of the adjust, request and service interactions addressed to this federate ----
  // Input thread only, while enabled; the message stays the caller's. Every fault of the
  // requester is answered with HLAreportMOMexception.
  // The served index's handler; false when the index has none here.
  bool dispatchServed(SubscribedInteractionIndex index, const MsgInteraction& message);
  // What differs between the services the agent invokes (MOMhandlers.h).
  struct ServiceSteps;
  void setServiceReporting(const MsgInteraction& message);
  void setExceptionReporting(const MsgInteraction& message);
  void setSwitches(const MsgInteraction& message);
  void requestPublications(const MsgInteraction& message);
  void requestSubscriptions(const MsgInteraction& message);
  void requestObjectInstancesThatCanBeDeleted(const MsgInteraction& message);
  void requestObjectInstancesUpdated(const MsgInteraction& message);
  void requestObjectInstancesReflected(const MsgInteraction& message);
  void requestUpdatesSent(const MsgInteraction& message);
  void requestInteractionsSent(const MsgInteraction& message);
  void requestReflectionsReceived(const MsgInteraction& message);
  void requestInteractionsReceived(const MsgInteraction& message);
  void requestObjectInstanceInformation(const MsgInteraction& message);
  void requestFOMmoduleData(const MsgInteraction& message);
  void serviceResignFederationExecution(const MsgInteraction& message);
  void serviceSynchronizationPointAchieved(const MsgInteraction& message);
  void serviceFederateSaveBegun(const MsgInteraction& message);
  void serviceFederateSaveComplete(const MsgInteraction& message);
  void serviceFederateRestoreComplete(const MsgInteraction& message);
  void servicePublishObjectClassAttributes(const MsgInteraction& message);
  void serviceUnpublishObjectClassAttributes(const MsgInteraction& message);
  void servicePublishInteractionClass(const MsgInteraction& message);
  void serviceUnpublishInteractionClass(const MsgInteraction& message);
  void serviceSubscribeObjectClassAttributes(const MsgInteraction& message);
  void serviceUnsubscribeObjectClassAttributes(const MsgInteraction& message);
  void serviceSubscribeInteractionClass(const MsgInteraction& message);
  void serviceUnsubscribeInteractionClass(const MsgInteraction& message);
  void serviceDeleteObjectInstance(const MsgInteraction& message);
  void serviceLocalDeleteObjectInstance(const MsgInteraction& message);
  void serviceRequestAttributeTransportationTypeChange(const MsgInteraction& message);
  void serviceRequestInteractionTransportationTypeChange(const MsgInteraction& message);
  void serviceUnconditionalAttributeOwnershipDivestiture(const MsgInteraction& message);
  void serviceEnableTimeRegulation(const MsgInteraction& message);
  void serviceDisableTimeRegulation(const MsgInteraction& message);
  void serviceEnableTimeConstrained(const MsgInteraction& message);
  void serviceDisableTimeConstrained(const MsgInteraction& message);
  void serviceTimeAdvanceRequest(const MsgInteraction& message);
  void serviceTimeAdvanceRequestAvailable(const MsgInteraction& message);
  void serviceNextMessageRequest(const MsgInteraction& message);
  void serviceNextMessageRequestAvailable(const MsgInteraction& message);
  void serviceFlushQueueRequest(const MsgInteraction& message);
  void serviceEnableAsynchronousDelivery(const MsgInteraction& message);
  void serviceDisableAsynchronousDelivery(const MsgInteraction& message);
  void serviceModifyLookahead(const MsgInteraction& message);
  void serviceChangeAttributeOrderType(const MsgInteraction& message);
  void serviceChangeInteractionOrderType(const MsgInteraction& message);

  // ---- reports ----
  bool reportServiceInvocation(HLAServiceID service, bool success, const std::vector<std::wstring>* supplied,
                               const std::vector<std::wstring>* returned, const std::wstring* exception);
  bool reportException(HLAServiceID service, const std::wstring& exception);
  bool reportMOMexception(bool ownFederate, bool parameterError, const std::wstring& service,
                          const std::wstring& exception, const hlaapi::VariableLengthData& tag);
  void reportMOMexception(std::unique_ptr<MsgRawData> notice);
  void reportFederateLost(std::unique_ptr<MsgRawData> notice);
  std::uint32_t serviceInvocationSerial() const { return m_serviceInvocationSerial.load(); }
  // The service group 0..6 of a service or callback identifier.
  static unsigned serviceGroup(unsigned service);
  // HLAvariableArray of HLAunicodeString with each string aligned to 4 bytes.
  static hlaapi::VariableLengthData encodeArgumentList(const std::vector<std::wstring>* texts);

 private:
  void setUp();
  // Region blocks, update region set and its message for the current federate handle, made
  // with the data distribution manager's region records and kept only in their packed forms.
  void buildRegions();
  // Appends the form of region n of a federate: HLAfederate = [federate, federate + 1), and,
  // for a group of 0 or more, HLAserviceGroup = [group, group + 1).
  void appendRegionForm(std::vector<char>& block, std::uint32_t federate, std::uint32_t n, int group) const;
  void encodeFederateValues();
  hlaapi::VariableLengthData encodeHandle(const hlaapi::VariableLengthData& raw) const;
  void storeAndNotify(AttributeIndex index, const hlaapi::VariableLengthData& value);
  void sendToAttributeSubscribers(std::unique_ptr<class MsgAttributeValues> message,
                                  const std::vector<std::uint32_t>& federates);
  void periodicLoop();
  bool sendReport(unsigned position, const ParameterMap& parameters, const std::vector<char>& block,
                  const hlaapi::VariableLengthData& tag, const std::vector<std::uint32_t>& subscribers);
  void setTiming(const MsgInteraction& message);
  // Copies of the own federate handle (HLAhandle) and of a region block (a service group, or
  // -1 for the federate's own region alone), read under the identity lock.
  hlaapi::VariableLengthData ownHandleValue() const;
  std::vector<char> regionBlock(int group) const;
  void logData(const char* source, unsigned severity);
  void logMalformed(const char* source, unsigned type, unsigned federate);
  // One MOM-invoked service: its decoding, call and reports (MOMservice.cpp).
  void runService(SubscribedInteractionIndex index, const MsgInteraction& message, ServiceSteps& steps);
  void timeService(SubscribedInteractionIndex index, const MsgInteraction& message, HLAServiceID service, int form);
  // The count reports of the statistics (MOMrequest.cpp).
  void requestInstanceCounts(const MsgInteraction& message, unsigned report, bool updated, const char* source);
  void requestTransportCounts(const MsgInteraction& message, unsigned report, int counter, const char* source);
  std::uint32_t ownFederate() const { return m_ownFederate; }
  template <class Record>
  Record* recordFor(std::vector<std::atomic<Record*>>& table, const std::atomic<std::uint32_t>& classes,
                    std::uint32_t handle);

  std::atomic<bool> m_enabled{false};
  std::uint32_t m_federateObjectClass = 0;
  // A restore gives the federate another handle while the input thread reads these.
  std::atomic<std::uint32_t> m_momObjectInstance{0};
  std::atomic<std::uint32_t> m_ownFederate{0};
  std::atomic<std::uint32_t> m_federation{0};
  std::array<AttributeProperties, kAttributeCount> m_attributes;
  std::array<PublishedInteractionProperties, kReportCount> m_publishedInteractions;
  std::array<SubscribedInteractionProperties, kServedCount> m_subscribedInteractions;
  std::uint32_t m_federateParameter = 0;
  std::vector<std::uint32_t> m_federationInteractions;
  // Superclass of every interaction class of the FDD, copied at set-up: the look-ups never
  // reach the LRC's FDD, which a resignation frees. Room for the largest FDD, so that the
  // classes a grown FDD adds go in without moving what readers on other threads read; only
  // the first m_interactionClassCount entries are filled.
  std::vector<std::uint32_t> m_interactionSuperclass;
  // The superclass of a class of the FDD; 0 for a top-level class and for a handle outside it.
  std::uint32_t superclassOf(std::uint32_t interactionClass) const;
  std::uint32_t m_federateDimension = 0;
  std::uint32_t m_serviceGroupDimension = 0;
  std::uint64_t m_updateRegionSetId = 0;
  std::uint32_t m_updateRegionSetVersion = 1;
  std::unique_ptr<MsgRawData> m_updateRegionSetMessage;
  // The subscribers a restore left without the instance's update region set (theirs were
  // emptied by their own restore): each hears it again ahead of the next update addressed to it.
  std::set<std::uint32_t> m_setOwed;
  // The set's message for those of `destinations` still owed it, who are owed nothing from then
  // on; null when none is. The caller holds the LRC state mutex and sends it ahead of its update.
  std::unique_ptr<MsgRawData> owedSetFor(const std::vector<std::uint32_t>& destinations);
  // Sends it, when there is one.
  void sendOwedSet(std::unique_ptr<MsgRawData> form);
  std::vector<char> m_federateRegionBlock;
  std::array<std::vector<char>, kServiceGroups> m_serviceGroupRegionBlocks;

  // Periodic thread: the flag is set before the thread starts; a stop wakes it at once.
  std::atomic<bool> m_periodicUpdateRunning{false};
  std::thread m_periodicUpdateThread;
  std::mutex m_threadLock;
  std::mutex m_wakeLock;
  std::condition_variable m_wake;
  std::atomic<std::uint32_t> m_reportPeriod{0};
  std::atomic<std::uint32_t> m_periodicSent{0};
  std::atomic<std::uint32_t> m_serviceInvocationSerial{0};

  hlaapi::VariableLengthData m_encodedEmptyHandle;
  hlaapi::VariableLengthData m_encodedFalse;
  hlaapi::VariableLengthData m_encodedTrue;
  std::array<hlaapi::VariableLengthData, 4> m_encodedTransportations;

  std::atomic<std::uint32_t> m_reflectionsReceived{0}, m_updatesSent{0}, m_interactionsReceived{0},
      m_interactionsSent{0}, m_objectInstancesUpdated{0}, m_objectInstancesReflected{0}, m_objectInstancesDeleted{0},
      m_objectInstancesRemoved{0}, m_objectInstancesRegistered{0}, m_objectInstancesDiscovered{0};
  // One slot per class handle the largest FDD can hold, so that the tables never move while
  // the counting threads and the reports use them; the classes of the FDD (it grows when a
  // later member's modules add classes) are the first m_objectClassCount and
  // m_interactionClassCount slots. A count is raised only after its new slots are ready.
  std::vector<std::atomic<ObjectClassStatistics*>> m_objectClassStatistics;
  std::vector<std::atomic<InteractionClassStatistics*>> m_interactionClassStatistics;
  std::atomic<std::uint32_t> m_objectClassCount{0};
  std::atomic<std::uint32_t> m_interactionClassCount{0};
  std::mutex m_recordLock;

  // Time accounting, under the LRC state mutex.
  bool m_timeAdvancing = false;
  std::uint64_t m_grantedSince = 0;
  std::uint64_t m_grantedMicroseconds = 0;
  std::uint64_t m_advancingSince = 0;
  std::uint64_t m_advancingMicroseconds = 0;

  // Guards the report subscriber lists.
  mutable std::mutex m_reportLock;
  // Guards what a restore rebuilds for another federate handle and the reports read without
  // the state mutex: the HLAfederateHandle value and the region blocks. Taken after the state
  // mutex, never before it.
  mutable std::mutex m_identityLock;

  LRC* m_lrc;
  Logger* m_logger;
  ResourceManager* m_resources;
  RTImessageFactory* m_messageFactory;
};

}  // namespace zorv
