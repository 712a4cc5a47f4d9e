#pragma once
// The object manager of one federate: the table of the object instances it knows, the names it
// reserved and discovered, registration, deletion, discovery and scope, the owner's records of
// who subscribes its attributes, attribute updates, transportation and order types, and the
// "OML SAV" block of the federate state. One per stack; the LRC's state mutex guards it, and
// every service releases that mutex before it sends a message or queues a callback.
//
// Input handlers take the message; callbacks leave it with the caller and answer true when the
// caller is to free it.
#include <RTI/Enums.h>
#include <RTI/FederateAmbassador.h>
#include <RTI/LogicalTime.h>
#include <RTI/Typedefs.h>
#include <RTI/VariableLengthData.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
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
#include "lrc/objects/FederateHandles.h"
#include "lrc/objects/KnownObjects.h"
#include "lrc/objects/RecordLog.h"
#include "messages/MsgAttributeValues.h"
#include "messages/TransportationTypeExt.h"

class Logger;

namespace zorv {

class FDDmanager;
class FederateStack;
class IntClassPublicationLRC;
class LRC;
class Msg2Long;
class MsgDeleteObject;
class MsgInteraction;
class MsgLong;
class MsgName;
class MsgNameList;
class MsgRawData;
class ObjectClassPublication;
class RTImessage;
class RTImessageFactory;
class RemoteUpdateRegionSetCopy;
class RemoteUpdateRegionSet;
class ResourceManager;

class OMmgrLRC {
 public:
  // The signature of the saved block, with its terminating NUL.
  static constexpr char SAVE_SIGNATURE[8] = "OML SAV";
  // Prefix of the generated name of an instance without one.
  static const std::wstring HLA_OBJECT_INSTANCE_NAME_PREFIX;
  // The highest local id one federate's registrations may take within one join.
  static constexpr std::uint32_t kMaxLocalId = 0xFFFE;

  using Messages = std::vector<std::unique_ptr<RTImessage>>;
  // Per foreign owner, the list [object, attribute...] of what this federate subscribed.
  using OwnerLists = std::map<std::uint32_t, std::vector<std::uint32_t>>;

  // Takes the LRC, logger, string file, message factory and update-rate switch of a stack whose
  // LRC exists.
  explicit OMmgrLRC(FederateStack* stack);
  ~OMmgrLRC();
  OMmgrLRC(const OMmgrLRC&) = delete;
  OMmgrLRC& operator=(const OMmgrLRC&) = delete;

  // ---- lifecycle (the caller holds the LRC mutex) ----
  // Empties both name tables and drops the table of known objects (none afterwards).
  void clear();
  // clear, then an empty table of known objects.
  void setJoined();
  // Null while not joined.
  KnownObjects* knownObjects() const { return m_objects.get(); }
  const std::map<std::wstring, std::uint32_t>& reservedNames() const { return m_reservedNames; }
  const std::map<std::wstring, std::uint32_t>& discoveredNames() const { return m_discoveredNames; }

  // ---- creation and queries ----
  // Creates and records the object of a registration; the caller holds the LRC mutex and
  // releases it when this throws (nothing is changed then but `object`).
  ObjectInstanceLRC* createObject(std::uint32_t objectClass, const ObjectClassPublication* publication,
                                  const std::wstring* name, std::uint32_t& object);
  // Objects, the RTI's included, whose privilege to delete this federate holds (caller holds
  // the mutex).
  std::uint32_t countOwnedObjects() const;
  // The same objects counted by registered class; only classes with one get an entry (caller
  // holds the mutex).
  void listOwnedObjectCounts(std::map<std::uint32_t, std::uint32_t>& counts) const;
  // Clears the object's deferred-deletion marker; false for an unknown object (caller holds
  // the mutex).
  bool cancelDeferredObjectDeletion(std::uint32_t object);
  std::uint32_t getKnownObjectClassId(std::uint32_t object);
  double getUpdateRateValueForAttribute(std::uint32_t object, std::uint32_t attribute);
  // Monitoring request 203 (input thread).
  void listObjectAttributes(std::unique_ptr<RTImessage> request);
  // Monitoring request 201 (input thread).
  void listObjectInstances(std::unique_ptr<RTImessage> request);

  // ---- the saved block (the caller holds the LRC mutex) ----
  std::uint32_t savedSize() const;
  // Bytes written; the size negated (as u32, nothing written) when the buffer is smaller; 0
  // when the written length differs.
  std::uint32_t save(void* buffer, std::uint32_t size) const;
  // Bytes read; 0 (logged) for a damaged block, which leaves the state rebuilt so far.
  std::uint32_t restore(const void* data, std::uint32_t size);

  // ---- names ----
  void reserveObjectInstanceName(const std::wstring& name);
  void reserveObjectInstanceNames(const std::set<std::wstring>& names);
  void releaseObjectInstanceNames(const std::set<std::wstring>& names);
  std::uint32_t getObjectInstanceId(const std::wstring& name);
  std::wstring getObjectInstanceName(std::uint32_t object);
  static std::wstring createHLAObjectInstanceName(std::uint32_t object);
  // The handle a generated name encodes; 0 for any other name.
  static std::uint32_t decodeHLAObjectInstanceName(const std::wstring& name);
  // Drops the name references of an instance leaving the table (caller holds the mutex).
  void removeObjectInstanceNameRefs(std::uint32_t object, const std::wstring& name);
  void ObjectInstanceNameReservationSucceeded(std::unique_ptr<RTImessage> notice);   // 65
  void ObjectInstanceNamesReservationSucceeded(std::unique_ptr<RTImessage> notice);  // 67
  bool callbackObjectInstanceNameReservationSucceeded(MsgName* message);             // 65
  bool callbackObjectInstanceNameReservationFailed(MsgName* message);                // 68
  bool callbackMultipleObjectInstanceNameReservation(MsgNameList* message);          // 66, 67

  // ---- registration, deletion, removal ----
  // Null name: none.
  std::uint32_t registerObjectInstance(std::uint32_t objectClass, const std::wstring* name);
  void deleteObjectInstance(std::uint32_t object, const hlaapi::VariableLengthData& tag);
  // The retraction handle, 0 when the deletion went out in receive order.
  std::uint64_t deleteObjectInstance(std::uint32_t object, const hlaapi::VariableLengthData& tag,
                                     const hlaapi::LogicalTime& time);
  void localDeleteObjectInstance(std::uint32_t object);
  // The common removal step (caller holds the mutex): clears the record's attributes, drops
  // its names and deletes it. With owners, lists what this federate subscribed per owner.
  void removeObject(std::uint32_t object, ObjectInstanceLRC& record, OwnerLists* owners);
  void removeObjectInstance(std::unique_ptr<RTImessage> notice);  // 75
  bool callbackRemoveObjectInstance(MsgDeleteObject* message);    // 75
  // Carries out a deferred time-stamped deletion when its time is granted (76).
  void completeDeferredObjectDeletion(std::unique_ptr<RTImessage> message);

  // ---- discovery, scope, relevance advisories ----
  void ObjectInstanceDiscovered(std::unique_ptr<RTImessage> notice);  // 72
  bool callbackObjectInstanceDiscovered(MsgRawData* message);         // 72, 73
  void AttributesInScope(std::unique_ptr<RTImessage> notice);         // 82
  void AttributesOutOfScope(std::unique_ptr<RTImessage> notice);      // 83
  bool callbackAttributesInScope(MsgRawData* message);                // 80
  bool callbackAttributesOutOfScope(MsgRawData* message);             // 81
  bool callbackTurnUpdatesOn(MsgRawData* message);                    // 78
  bool callbackTurnUpdatesOff(MsgRawData* message);                   // 79
  // Forgets the instances whose discovery class changed with a subscription change; messages
  // for owners into the first list, 77 into the second (caller holds the mutex and sends).
  void startObjectsRediscovery(Messages& ownerMessages, Messages& crcMessages);
  bool isObjectRediscoveryRequired(const ObjectInstanceLRC& record) const;

  // ---- addressees at the owner ----
  void addObjectInstanceSubscriber(std::unique_ptr<RTImessage> notice);              // 70
  void addObjectInstanceAddresseeWithRegions(std::unique_ptr<RTImessage> notice);    // 132
  void removeAddresseeForObjectInstance(std::unique_ptr<RTImessage> notice);         // 71
  void removeObjectInstanceAddresseeWithRegions(std::unique_ptr<RTImessage> notice); // 133
  void addUpdateRegionSetSubscriber(std::unique_ptr<RTImessage> notice);             // 130
  // Subscriber side of an unsubscription: payload [class, attribute...] (no attributes: all);
  // the messages for the owners go into out (caller holds the mutex and sends).
  void removeSubscriptionForObjInstances(const std::vector<std::uint32_t>& payload, Messages& out);
  void removeSubscriptionForTheObject(std::uint32_t object, ObjectInstanceLRC& record,
                                      const std::vector<std::uint32_t>* payload, Messages& out);
  // Subscriber side of a subscription whose active flag or rate changed: the owners of the
  // listed attributes in scope on the known objects of the class hear the new flags (70).
  void changeSubscriptionForObjInstances(std::uint32_t objectClass, const std::vector<std::uint32_t>& attributes,
                                         Messages& out);

  // ---- the first updates of a new instance (OMearly.cpp) ----
  // A registration addresses its instance to the federates its publication's records name (the
  // CRC's class form of 70), before they announce themselves; afterwards the relevance
  // advisories and provide requests that this brought are queued here, without the LRC mutex.
  void queueSeededAdvisories(std::uint32_t object);
  // The class's publication once the CRC's account of who receives its instances has come for
  // every publication told (it waits, the LRC mutex released, at most as long as the LRC waits
  // for the CRC); null when the class is not published (any more). Membership is checked again
  // after a wait (the exceptions of the state check).
  ObjectClassPublication* awaitSubscriberAccount(std::unique_lock<std::mutex>& lock, std::uint32_t objectClass);
  // The same for an interaction class, before its interactions go, which also waits for every
  // federate that told it receives the class until the CRC names it a subscriber: connection,
  // membership and the gate of a save or restore are checked again after a wait.
  IntClassPublicationLRC* awaitInteractionAccount(std::unique_lock<std::mutex>& lock, std::uint32_t interactionClass);
  // What goes to a federate that receives one of the updated attributes, by its own word or by
  // the CRC's account, and has not announced itself for the instance yet is held for it (a copy
  // per federate and instance, in sending order, and everything later for it of that instance
  // behind), and goes to it once it announces itself (70, 130, 132). Held longer than the LRC
  // waits for the CRC, they are dropped (logged at error level), and updates of the class hold
  // nothing for it again until it announces itself for one of the class's instances. Once what is
  // held for it reaches the limits below, an update that would hold more waits for room, without
  // the LRC mutex, at most the send time-out (the put time-out times the send attempts); one
  // that finds none is refused with RTIinternalError, nothing of it sent.
  // The federates an update of these attributes would hold for now (the caller holds the LRC
  // mutex).
  std::vector<std::uint32_t> unannouncedReceivers(std::uint32_t object, const hlaapi::AttributeHandleValueMap& values);
  // The federate announced itself for the object (called without the LRC mutex): what is held
  // for it goes, in order, ahead of anything later for it; with regions, once it has said that
  // they meet.
  void releaseHeldUpdates(std::uint32_t federate, std::uint32_t object);
  // Drops, logged, what was held longer than the LRC waits for the CRC, and sends the time
  // messages that waited once no time-stamp-ordered copy is left (without the LRC mutex; around
  // every input message, and now and then while anything is held).
  void dropExpiredHeldUpdates();
  // Whether a time-stamp-ordered copy is held or being sent (read without the LRC mutex): the
  // owner's time messages to the CRC wait behind it.
  bool timedCopiesHeld() const { return m_heldTimed.load() != 0; }
  // Whether anything is held: the input thread then wakes now and then to drop what ran out.
  bool holdsUpdates() const { return m_heldCount.load() != 0; }
  // The updates held for the federate (the caller holds the LRC mutex).
  std::size_t countHeldUpdates(std::uint32_t federate) const;
  // The federate left (the caller holds the LRC mutex): what was held for it goes, logged.
  void dropHeldFor(std::uint32_t federate);
  // A retraction (the caller holds the LRC mutex): copies not sent yet are dropped; the federates
  // that were sent one are returned, to be told.
  std::vector<std::uint32_t> retractHeldUpdates(std::uint64_t retraction);
  // Held for one federate, updates wait for room from this many messages or bytes on (one
  // update's copies may go beyond), and from this many bytes in all.
  static constexpr std::size_t kHeldPerReceiver = 8192;
  static constexpr std::uint64_t kHeldBytesPerReceiver = 16u << 20;
  static constexpr std::uint64_t kHeldBytesInAll = 64u << 20;
  // Ahead of a message to other federates (without the LRC mutex): those of its receivers not
  // told of this federate's subscriptions yet are told.
  void tellSubscriptions(const RTImessage& outgoing);
  // Wakes the services that wait for an account (called without the LRC mutex).
  void accountArrived() { m_accountArrived.notify_all(); }
  // Reflections that arrive before their instance's discovery and scope (input thread). For 87
  // and 88: false when the message was kept to wait (or dropped at the limit), true when it goes
  // on now.
  bool admitReflection(std::unique_ptr<RTImessage>& message);
  // The same under the LRC mutex; a discovery the reflection brings is left in `discovery`.
  bool admitReflection(std::unique_ptr<RTImessage>& message, std::unique_ptr<RTImessage>& discovery);
  // Of the kept reflections that name the sender's update region set `set`, the version farthest
  // behind `latest` (under the LRC mutex): those versions must stay known until they are judged.
  bool oldestParkedVersion(std::uint32_t sender, std::uint64_t set, std::uint32_t latest,
                           std::uint32_t& oldest) const;
  // Every version of that set the kept reflections name.
  std::vector<std::uint32_t> parkedVersions(std::uint32_t sender, std::uint64_t set) const;
  // Around every input message: kept reflections whose instance is ready go on, in arrival
  // order, to the LRC's queues; those that waited longer than the LRC waits for the CRC are
  // dropped (logged).
  void releaseParkedReflections();
  bool hasParkedReflections() const { return m_parkedCount.load(std::memory_order_relaxed) != 0; }
  // At most this many reflections wait for one instance, and this many in all.
  static constexpr std::size_t kParkedPerObject = 8192;
  static constexpr std::size_t kParkedInAll = 65536;
  // Messages of an instance an owner sends straight to a subscriber that the publication's
  // records named and that has not announced itself yet; later ones are held for it (an eighth
  // of what it keeps for one instance, so that several owners and instances fit beside).
  static constexpr std::size_t kSeededDirect = kParkedPerObject / 8;

  // ---- attribute updates ----
  void updateAttributeValues(std::uint32_t object, const hlaapi::AttributeHandleValueMap& values,
                             const hlaapi::VariableLengthData& tag);
  // The retraction handle of the time-stamp-ordered message, 0 when none was sent.
  std::uint64_t updateAttributeValues(std::uint32_t object, const hlaapi::AttributeHandleValueMap& values,
                                      const hlaapi::VariableLengthData& tag, const hlaapi::LogicalTime& time);
  // Sorts the attributes into the transport groups; 0 when all were accepted, else the first
  // attribute not in the object's class or not owned.
  std::uint32_t parseAttributeValueSet(ObjectInstanceLRC& object, const hlaapi::AttributeHandleValueMap& values,
                                       bool timestampOrder, bool* lowLatency);
  void clearAttributeUpdateData(std::uint32_t count, bool timestampOrder);
  // The updates with data distribution management: the attributes split by the update region
  // set each is associated with, one group of messages per set. Null time: receive order. The
  // retraction handle of the time-stamp-ordered messages, 0 when none was sent.
  std::uint64_t updateAttributeValuesDDM(std::uint32_t object, const hlaapi::AttributeHandleValueMap& values,
                                         const hlaapi::VariableLengthData& tag, const hlaapi::LogicalTime* time);
  // Interactions with regions (the regions' forms travel with the interaction).
  std::uint64_t sendInteractionWithRegions(std::uint32_t interactionClass,
                                           const hlaapi::ParameterHandleValueMap& parameters,
                                           const std::set<std::uint64_t>& regions,
                                           const hlaapi::VariableLengthData& tag, const hlaapi::LogicalTime* time);

  // ---- transportation and order types, ownership queries ----
  void changeInteractionTransportationType(std::uint32_t interactionClass, hlaapi::TransportationType type);
  void queryInteractionTransportationType(std::uint32_t federate, std::uint32_t interactionClass);
  void InteractionTransportationTypeRequested(std::unique_ptr<RTImessage> query);  // 94
  bool callbackInteractionTransportationTypeChange(Msg2Long* message);             // 93
  bool callbackReportInteractionTransportationType(Msg2Long* message);             // 95
  bool callbackReportAttributeTransportationType(MsgRawData* message);             // 92
  void changeAttributeTransportationType(std::uint32_t object, const hlaapi::AttributeHandleSet& attributes,
                                         hlaapi::TransportationType type);
  void queryAttributeTransportationType(std::uint32_t object, std::uint32_t attribute);
  void AttributeTransportationTypeRequested(std::unique_ptr<RTImessage> query);  // 91
  bool callbackAttributeTransportationTypeChange(MsgRawData* message);           // 90
  void changeAttributeOrderType(std::uint32_t object, const hlaapi::AttributeHandleSet& attributes,
                                hlaapi::OrderType order);
  void changeInteractionOrderType(std::uint32_t interactionClass, hlaapi::OrderType order);
  void queryAttributeOwnership(std::uint32_t object, std::uint32_t attribute);
  bool isAttributeOwnedByFederate(std::uint32_t object, std::uint32_t attribute);

  // ==== ownership: built in OMownership.cpp ====
  // Services of the federate (membership, object and attribute checks; the message to the CRC).
  void unconditionalAttributeOwnershipDivestiture(std::uint32_t object, const hlaapi::AttributeHandleSet& attributes);
  void negotiatedAttributeOwnershipDivestiture(std::uint32_t object, const hlaapi::AttributeHandleSet& attributes,
                                               const hlaapi::VariableLengthData& tag);
  void confirmDivestiture(std::uint32_t object, const hlaapi::AttributeHandleSet& attributes,
                          const hlaapi::VariableLengthData& tag);
  void attributeOwnershipAcquisition(std::uint32_t object, const hlaapi::AttributeHandleSet& attributes,
                                     const hlaapi::VariableLengthData& tag);
  void attributeOwnershipAcquisitionIfAvailable(std::uint32_t object, const hlaapi::AttributeHandleSet& attributes);
  void attributeOwnershipReleaseDenied(std::uint32_t object, const hlaapi::AttributeHandleSet& attributes);
  void attributeOwnershipDivestitureIfWanted(std::uint32_t object, const hlaapi::AttributeHandleSet& attributes,
                                             hlaapi::AttributeHandleSet& divested);
  void cancelNegotiatedAttributeOwnershipDivestiture(std::uint32_t object,
                                                     const hlaapi::AttributeHandleSet& attributes);
  void cancelAttributeOwnershipAcquisition(std::uint32_t object, const hlaapi::AttributeHandleSet& attributes);
  // Resignation check of the action (caller holds the LRC mutex; throws, changes nothing).
  void divestOwnershipLRC(unsigned resignAction);
  // Unpublication pair (caller holds the LRC mutex); null attributes: the whole class.
  bool isOwnershipAcquisitionPending(std::uint32_t objectClass, const std::vector<std::uint32_t>* attributes);
  void divestOwnershipLRC(std::uint32_t objectClass, const std::vector<std::uint32_t>* attributes,
                          std::set<UpdateRegionSet*>& collected);
  // For the MOM agent's HLAmodifyAttributeState (it takes the LRC mutex itself).
  void OwnershipIsSetByMOM(std::uint32_t object, std::uint32_t attribute);
  void OwnershipIsTakenAwayByMOM(std::uint32_t object, std::uint32_t attribute);
  // Notices of the CRC (input thread; they own the notice).
  void acceptAttributeOwnership(std::unique_ptr<RTImessage> notice);                 // 103
  void denyAttributeOwnership(std::unique_ptr<RTImessage> notice);                   // 106
  void requestAttributeOwnershipAssumption(std::unique_ptr<RTImessage> notice);      // 98
  void requestDivestitureConfirmation(std::unique_ptr<RTImessage> notice);           // 99
  void cancelCompleteDivestiture(std::unique_ptr<RTImessage> notice);                // 100
  void requestAttributeOwnershipRelease(std::unique_ptr<RTImessage> notice);         // 107
  void cancelRequestAttributeOwnershipRelease(std::unique_ptr<RTImessage> notice);   // 108
  void confirmAttributeOwnershipAcquisitionCancelation(std::unique_ptr<RTImessage> notice);  // 114
  void setAttributesForeignOwnerChanged(std::unique_ptr<RTImessage> notice);         // 117
  // Callbacks (the caller frees the message when they answer true).
  bool callbackRequestAttributeOwnershipAssumption(MsgRawData* message);             // 98
  bool callbackRequestDivestitureConfirmation(MsgRawData* message);                  // 99
  bool callbackAttributeOwnershipAcquisitionNotification(MsgRawData* message);       // 103
  bool callbackAttributeOwnershipUnavailable(MsgRawData* message);                   // 106
  bool callbackRequestAttributeOwnershipRelease(MsgRawData* message);                // 107
  bool callbackConfirmAttributeOwnershipAcquisitionCancellation(MsgRawData* message);  // 114
  bool callbackInformAttributeOwnership(MsgRawData* message);                        // 116

 private:
  using Ids = std::vector<std::uint32_t>;
  // The frame of the transfer services: checks every attribute with `check` (true: listed,
  // false: left out; it throws for a refusal) before anything changes, then applies `change` to
  // the listed ones (`emptied` is cleared once the object is known); sends `type` with [object, listed...] and the tag when `always` or when
  // something was listed. Releases collect their region sets.
  template <typename Check, typename Change>
  void transfer(unsigned type, std::uint32_t object, const hlaapi::AttributeHandleSet& attributes,
                const hlaapi::VariableLengthData* tag, bool acquisition, bool always, Check check, Change change,
                hlaapi::AttributeHandleSet* emptied = nullptr);
  // The attribute belongs to the object's known class (the privilege to delete always does).
  void checkInClass(ObjectInstanceLRC& record, std::uint32_t object, std::uint32_t attribute) const;
  void checkOwned(ObjectInstanceLRC& record, std::uint32_t object, std::uint32_t attribute) const;
  // Releases an owned attribute (the privilege to delete included), collecting its region set.
  void release(ObjectInstanceLRC& record, std::uint32_t attribute, std::set<UpdateRegionSet*>& sets);
  // Region sets left behind by released attributes: data distribution management recomputes
  // them once it exists; until then no attribute has one.
  void followReleasedRegionSets(std::set<UpdateRegionSet*>& sets, Messages& out);
  bool sendOwnershipMessage(unsigned type, const Ids& ids, const hlaapi::VariableLengthData* tag);
  // The common frame of the notices: joined, form, object; `rule` decides each attribute and
  // changes its state. False when the notice is dropped.
  template <typename Rule>
  bool noticeFrame(MsgRawData& message, const char* source, Ids& passed, Rule rule);
  // Queues the notice, or a copy listing only the passed attributes (with the tag when asked).
  void filterAndQueue(std::unique_ptr<RTImessage> notice, const Ids& passed, bool keepTag);
  void answerCRC(unsigned type, const Ids& passed);
  // The set-carrying callbacks; with a tag for 98, 103, 107.
  bool deliverOwnershipSet(MsgRawData* message, HLAServiceID id, bool withTag,
                           const std::function<void(hlaapi::FederateAmbassador&, hlaapi::ObjectInstanceHandle,
                                                    const hlaapi::AttributeHandleSet&,
                                                    const hlaapi::VariableLengthData&)>& call);

 public:
  // ==== end of the ownership block ====

  // ==== reflection, interactions and update requests: built in OMreflect.cpp,
  // OMinteractions.cpp and OMrequests.cpp ====
  // 87, 88; false when the message went back to the callback queue's delayed list.
  bool callbackReflectAttributeValues(MsgAttributeValues* message);
  void filterReflectedAttributes(ObjectInstanceLRC& object, const MsgAttributeValues& message,
                                 hlaapi::AttributeHandleValueMap& values);
  // The due time (microseconds) of an early reliable reflection; 0 to deliver now.
  std::uint64_t filterReflectedAttributesWithRates(ObjectInstanceLRC& object, const MsgAttributeValues& message,
                                                   hlaapi::AttributeHandleValueMap& values);
  void sendInteraction(std::uint32_t interactionClass, const hlaapi::ParameterHandleValueMap& parameters,
                       const hlaapi::VariableLengthData& tag);
  // The retraction handle, 0 when the interaction went out in receive order.
  std::uint64_t sendInteraction(std::uint32_t interactionClass, const hlaapi::ParameterHandleValueMap& parameters,
                                const hlaapi::VariableLengthData& tag, const hlaapi::LogicalTime& time);
  // With data distribution management, judges a received interaction (89, 136) by the regions it
  // was sent with and this federate's subscription regions now, when it comes (input thread).
  void judgeInteraction(MsgInteraction& message);
  bool callbackReceiveInteraction(MsgInteraction* message);    // 89
  bool callbackReceiveInteractionRS(MsgInteraction* message);  // 136
  // perClass: the handle is an object class, else an object instance.
  void requestAttributeValueUpdate(bool perClass, std::uint32_t handle, const hlaapi::AttributeHandleSet& attributes,
                                   const hlaapi::VariableLengthData& tag);
  bool callbackProvideAttributeValueUpdate(MsgRawData* message);    // 86
  bool callbackProvideAttributeValueUpdateRS(MsgRawData* message);  // 135
  // The same filter at a given reading of the microsecond counter. A held reflection dispatched
  // again (its due time set) goes whole; a held one reserves its due time on its attributes.
  std::uint64_t filterReflectedAttributesWithRates(ObjectInstanceLRC& object, const MsgAttributeValues& message,
                                                   hlaapi::AttributeHandleValueMap& values, std::uint64_t now);

 private:
  // The delivery shared by both interaction forms.
  void deliverInteraction(MsgInteraction& message, bool withRegions);
  // The send steps shared by both interaction forms. The gate of a save or restore (caller
  // holds the mutex); the addressees of the publication, true when the RTI subscribes; the MOM
  // agent's sent count; the RTI's copy, false when the agent could not route it.
  void checkSaveRestoreGate(std::uint32_t interactionClass) const;
  bool addInteractionAddressees(const IntClassPublicationLRC& publication, MsgInteraction& message,
                                bool& broadcast) const;
  void countSentInteraction(std::uint32_t interactionClass, unsigned transportation);
  bool routeInteractionToRTI(std::uint32_t interactionClass, const hlaapi::ParameterHandleValueMap& parameters,
                             const hlaapi::VariableLengthData& tag);
  // The provideAttributeValueUpdate callback; the tag bytes are lent for the call.
  void provide(std::uint32_t object, const hlaapi::AttributeHandleSet& attributes, const char* tagBytes,
               unsigned tagLength);
  // The region test of one reflected attribute: the verdict made when the reflection came, or
  // (a reflection never judged) the test against what this federate knows now.
  bool regionsMet(ObjectInstanceLRC& object, const AttributeInstance& record, std::uint32_t attribute,
                  const MsgAttributeValues& message, const char* source);
  // The thinned attribute records of the reflection being filtered, kept between reflections so
  // that the filter allocates nothing once warm (guarded by the LRC mutex).
  std::vector<AttributeInstance*> m_thinned;

 public:
  // ==== end of the reflection, interaction and request block ====

  // ---- the time manager's part ----
  // Whether the federate regulates (is constrained); false without a time manager.
  bool isTimeRegulating() const;
  bool isTimeConstrained() const;
  // Whether the federate may send with this time stamp now (the caller holds the LRC mutex).
  bool isValidSentTime(const hlaapi::LogicalTime& time) const;
  // Keeps a sent time-stamp-ordered message for retraction (or frees it).
  void storeRetractableTSOmessage(std::unique_ptr<RTImessage> message);

  // The attribute update's scratch state, for tests.
  enum Group : unsigned {
    GROUP_TSO = 0,
    GROUP_LOW_LATENCY_RELIABLE = 1,
    GROUP_LOW_LATENCY_BEST_EFFORT = 2,
    GROUP_BULK_RELIABLE = 3,
    GROUP_BULK_BEST_EFFORT = 4,
    GROUP_COUNT = 5
  };
  struct TransportGroup {
    MsgAttributeValues::AttributeList attributes;
    std::array<std::uint8_t, kMaxFederateHandle + 1> addressees{};
    std::uint32_t highest = 0;
    std::uint32_t lowest = 0;
    // Federates not announced for the instance that receive attributes of the group: its
    // message is held for them.
    std::vector<std::uint32_t> held;
  };
  const TransportGroup& transportGroup(Group group) const { return m_groups[group]; }
  bool updateRatesEnabled() const { return m_updateRatesEnabled; }
  // The region set of the reflection or interaction callback in progress, or null.
  RemoteUpdateRegionSetCopy* conveyedRegionSet() const { return m_conveyedRegionSet; }

 private:
  using UpdateMessages = std::array<std::unique_ptr<MsgAttributeValues>, 4>;
  using AdvisoryCall =
      std::function<void(hlaapi::FederateAmbassador&, hlaapi::ObjectInstanceHandle, const hlaapi::AttributeHandleSet&)>;

  const FDDmanager& fdd() const;
  RecordLog recordLog() const { return RecordLog{m_logger, m_strings}; }
  [[noreturn]] void throwInternal() const;
  // After a send of the calling thread failed: the exception that tells why.
  [[noreturn]] void throwSendFailed() const;
  // Locks the LRC mutex and runs the LRC's state check; throws with the mutex released.
  std::unique_lock<std::mutex> lockMember();
  // Locks the LRC mutex and checks connection and membership only (57, 59).
  std::unique_lock<std::mutex> lockJoined();
  // Joined with a table of known objects (caller holds the mutex).
  bool joinedWithTable() const;
  // The record of a known object; ObjectInstanceNotKnown (119) otherwise.
  ObjectInstanceLRC& knownObject(std::uint32_t object);
  // knownObject, and AttributeNotDefined (127) for an attribute outside its class other than
  // the privilege to delete.
  ObjectInstanceLRC& objectWithAttribute(std::uint32_t object, std::uint32_t attribute);
  // Addresses the message to the CRC and sends it; false when the send failed.
  bool sendToCRC(RTImessage& message);
  // Sends each message to its destinations; logs failures; false when any failed. Empties the list.
  bool sendAllLogged(Messages& messages);
  void queueCallback(std::unique_ptr<RTImessage> message);

  // ---- checks of received messages ----
  static std::vector<std::uint32_t> integersOf(const MsgRawData& message);
  // False (logged) when the message carries fewer integers.
  bool checkIntegers(const MsgRawData& message, unsigned least, const char* source) const;
  // False (logged) for a subscriber outside 1..1000.
  bool checkSubscriber(std::uint32_t federate, unsigned type, const char* source) const;

  // ---- updates ----
  Group groupFor(unsigned transportation) const;
  void markSubscribers(TransportGroup& group, const AttributeInstance& attribute, bool& any);
  // parseAttributeValueSet, throwing AttributeNotOwned or AttributeNotDefined for a refusal.
  std::uint32_t checkedGrouping(std::uint32_t object, ObjectInstanceLRC& record,
                                const hlaapi::AttributeHandleValueMap& values, bool timestampOrder, bool* lowLatency);
  // The message of a group, addressed from its marks; null for an empty group.
  std::unique_ptr<MsgAttributeValues> buildGroupMessage(Group group, TransportationTypeExt transportation,
                                                        std::uint32_t object, const hlaapi::VariableLengthData& tag,
                                                        const hlaapi::LogicalTime* time,
                                                        unsigned long long retraction,
                                                        const UpdateRegionSet* regionSet = nullptr);
  // A form of the set (message 129) into `forms` for every addressee of the groups just built
  // that has not been told the set at its current version (all members once when broadcast),
  // and marks them told (caller holds the mutex).
  void tellSetForm(UpdateRegionSet& set, bool withTimestampGroup, bool broadcast,
                   std::vector<std::unique_ptr<MsgRawData>>& forms);
  // The four transport groups' messages in sending order: 4, 6, 3, 5.
  void buildUpdates(std::uint32_t object, const hlaapi::VariableLengthData& tag, const hlaapi::LogicalTime* time,
                    UpdateMessages& messages);
  // The copies held for receivers not announced, taken off the messages (caller holds the mutex).
  void holdUpdates(std::uint32_t object, UpdateMessages& messages, MsgAttributeValues* ordered);
  // False when a reliable message could not be sent.
  bool sendUpdate(MsgAttributeValues& message, bool delayed);
  bool sendUpdates(UpdateMessages& messages, bool delayed);
  // The MOM agent's counts of one update: its messages, the time-stamp-ordered one when given
  // (caller holds the mutex).
  void countUpdate(std::uint32_t object, ObjectInstanceLRC& record, const UpdateMessages& messages,
                   const MsgAttributeValues* ordered);

  // ---- updates held for receivers not announced yet (OMearly.cpp; under the LRC mutex) ----
  // Finds the federates an update of the object holds for (m_holdTargets), after dropping what
  // was held too long.
  void findHoldTargets(std::uint32_t object, ObjectInstanceLRC& record, const hlaapi::AttributeHandleValueMap& values);
  // Takes the federates the message is held for off its destinations and holds a copy for each:
  // those of the group not announced, and those with updates of the object held already.
  void holdCopies(std::uint32_t object, Group group, MsgAttributeValues& message);
  // The wait of one update call for room among what is held: when it began, and until when.
  struct HoldWait {
    bool waiting = false;
    std::uint64_t since = 0;  // microsecond counter
    std::uint64_t until = 0;
  };
  // After findHoldTargets and the checks of the update: true when what the update would hold
  // fits; otherwise waits (the LRC mutex let go meanwhile) until it may, and returns false: the
  // caller makes the update anew, as anything may have changed. Throws RTIinternalError once the
  // wait has lasted the send time-out.
  bool roomToHold(std::unique_lock<std::mutex>& lock, std::uint32_t object, ObjectInstanceLRC& record,
                  const hlaapi::AttributeHandleValueMap& values, HoldWait& wait);
  // Whether what is held for the federate (or in all) leaves no room.
  bool holdFull(std::uint32_t federate) const;
  // The refusals of an update's attributes (not defined, not owned), made before it waits.
  void refuseUnowned(std::uint32_t object, ObjectInstanceLRC& record, const hlaapi::AttributeHandleValueMap& values);
  struct HeldUpdates {
    // Copies of updates, and the forms of their region sets ahead of them.
    std::deque<std::unique_ptr<RTImessage>> messages;
    std::uint64_t since = 0;  // microsecond counter when the oldest of them was held
    std::uint64_t bytes = 0;
    std::size_t timed = 0;    // of them time-stamp-ordered
    bool releasing = false;   // being sent by the thread that heard the announcement
    // With data distribution management the federate announced itself with regions (130) while
    // updates were held for it: it becomes an addressee once it says its regions meet (132), and
    // what it receives with regions is held until then, so that nothing falls between the two.
    bool awaitingVerdict = false;
  };
  // Holds the copy for the federate (its update waited for room first); false only when the
  // copy could not be made.
  bool keepHeld(std::uint32_t object, std::uint32_t federate, std::unique_ptr<RTImessage> copy, unsigned size,
                std::uint32_t registeredClass);
  // A form of an update region set goes to those the update's copies are held for in their line,
  // ahead of the copies: never directly to a receiver that may be slow or stopped.
  void holdForm(std::uint32_t object, MsgRawData& form);
  std::uint32_t registeredClassOf(std::uint32_t object) const;
  // The updates among what is held (the forms not counted).
  static std::size_t updatesIn(const HeldUpdates& held);
  void dropHeld(std::uint32_t federate, HeldUpdates& held);
  void forgetHeldLoad(std::uint32_t federate, std::size_t messages, std::uint64_t bytes);
  // Everything held for the object (quietly: it is gone).
  void dropHeldOf(std::uint32_t object);
  void expireHeldLocked(std::uint64_t now);

  // ---- removal and advisories ----
  // Message 71 [object, attribute...] per federate owner into out; the RTI's owner is skipped
  // while there is no MOM agent.
  void ownerRemovalMessages(const OwnerLists& owners, Messages& out) const;
  // Shared tail of 70 and 132.
  void addSubscribers(std::unique_ptr<RTImessage> notice, bool withRegions);
  // What announced subscribers turn into for the owner: advisories and provide requests.
  struct SubscriberAdvice {
    std::vector<std::uint32_t> turnOff, provide;
    std::map<std::uint32_t, std::vector<std::uint32_t>> turnOn;
  };
  // One subscriber of one attribute into the owner's record, under the LRC mutex.
  void addSubscriber(ObjectInstanceLRC& record, std::uint32_t attribute, std::uint32_t subscriber, bool active,
                     std::uint32_t rate, bool withRegions, SubscriberAdvice& advice);
  // A subscriber announced for an attribute this federate is acquiring waits for the acquisition
  // notice, which applies it: the first update after the transfer reaches it. The CRC's form
  // never overrides what a subscriber announced itself.
  struct HeldSubscriber {
    std::uint32_t attribute, subscriber, rate;
    bool active, withRegions, fromCRC;
  };
  void applyHeldSubscribers(ObjectInstanceLRC& record, std::uint32_t object, std::uint32_t attribute,
                            SubscriberAdvice& advice);
  // The CRC's class form of 70: [subscriber, 0, class, attribute...] with the active flags.
  void classSubscriberNotice(const MsgRawData& message, const std::vector<std::uint32_t>& v);
  // Records the publication's subscribers as addressees of a new instance (the caller holds the
  // LRC mutex); the advice waits for queueSeededAdvisories.
  void seedSubscribers(std::uint32_t object, ObjectInstanceLRC& record, const ObjectClassPublication& publication);
  // The subscriber spoke for these attributes of the object itself (70, 132, 71, 133): its own
  // word holds from now on. Null attributes: all of them.
  void settleSeeded(std::uint32_t object, std::uint32_t subscriber, const std::vector<std::uint32_t>* attributes);
  // Kept reflections (caller holds the LRC mutex).
  bool reflectionReady(const MsgAttributeValues& message);
  // Ready, and judged by its regions when the federate has data distribution management; false
  // when it waits (for its instance, its scope or the state of its sender's set it names). An
  // instance whose discovery waits for scope is discovered by a reflection that its regions let
  // through: `discovery` then holds the discovery callback, to be queued ahead of it.
  bool reflectionGoesOn(MsgAttributeValues& message, std::unique_ptr<RTImessage>& discovery);
  void dropParked(std::uint32_t object);
  void dropHeldSubscribers(std::uint32_t object, std::uint32_t attribute);
  // Queues 79, then the 78s by ascending rate, then 86, each when not empty.
  void queueAdvisories(std::uint32_t object, std::vector<std::uint32_t>& turnOff,
                       std::map<std::uint32_t, std::vector<std::uint32_t>>& turnOn,
                       std::vector<std::uint32_t>* provide);
  // The callback of 78 to 81: object first, attributes from integer `first` on.
  bool deliverAttributeAdvisory(MsgRawData* message, unsigned first, HLAServiceID id, AdvisoryCall call,
                                const std::wstring* designator = nullptr);

  // ---- transportation ----
  // The type an FDD transportation handle is stored as; InvalidTransportationType (189) for none.
  TransportationTypeExt storedTransportation(unsigned type) const;
  // InteractionClassNotDefined (106) for a class outside the FDD; null when not published.
  IntClassPublicationLRC* publishedInteraction(std::uint32_t interactionClass) const;
  // The publication's transportation, else the FDD's.
  unsigned interactionTransportation(std::uint32_t interactionClass) const;

  FederateStack* m_stack;
  LRC* m_lrc;
  Logger* m_logger;
  ResourceManager* m_strings;
  RTImessageFactory* m_factory;
  bool m_updateRatesEnabled;

  std::map<std::wstring, std::uint32_t> m_reservedNames;
  std::map<std::wstring, std::uint32_t> m_discoveredNames;
  std::unique_ptr<KnownObjects> m_objects;
  // By object; under the LRC mutex.
  std::map<std::uint32_t, std::vector<HeldSubscriber>> m_heldSubscribers;
  // Own instances whose addressees came from the publication's records: subscriber -> the
  // attributes it has not spoken for itself yet. A changed record corrects only these. Under
  // the LRC mutex.
  std::map<std::uint32_t, std::map<std::uint32_t, std::set<std::uint32_t>>> m_seeded;
  // Messages of the instance sent straight to such a subscriber, by (object, subscriber).
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> m_seededSent;
  std::map<std::uint32_t, SubscriberAdvice> m_seedAdvice;
  // Signalled, with or without the LRC mutex, when an account of subscribers comes, a subscriber
  // announces itself, or the table goes.
  std::condition_variable m_accountArrived;
  // Room among what is held for receivers not announced yet (with the LRC mutex).
  std::condition_variable m_heldRoom;
  // Reflections waiting for their instance, by object, in arrival order; the time counter
  // (microseconds) at which each came. Under the LRC mutex; the count is also read without it.
  struct Parked {
    std::unique_ptr<RTImessage> message;
    std::uint64_t since;
  };
  struct ParkedList {
    std::deque<Parked> messages;
    std::uint32_t dropped = 0;
  };
  std::map<std::uint32_t, ParkedList> m_parked;
  std::atomic<std::size_t> m_parkedCount{0};
  // Per registering federate, the highest local id of its instances discovered here: the CRC
  // tells each federate of registrations in their order, so an unknown instance at or below it
  // is one this federate will not discover now (forgotten, or not subscribed).
  std::map<std::uint32_t, std::uint32_t> m_highestDiscovered;

  // The update's scratch groups; only their marked ranges are cleared between updates. The
  // region-aware update forms join with data distribution management.
  std::array<TransportGroup, GROUP_COUNT> m_groups;
  // The federates the update being built holds for, each with the updated attributes it
  // receives and has not announced itself for (ascending).
  struct HoldTarget {
    std::uint32_t federate;
    std::vector<std::uint32_t> attributes;
  };
  std::vector<HoldTarget> m_holdTargets;
  // Held updates by object and federate, with what each federate has held and the bytes in all;
  // under the LRC mutex. The count, and the time counter by which the oldest runs out, are also
  // read without it.
  std::map<std::uint32_t, std::map<std::uint32_t, HeldUpdates>> m_held;
  struct HeldLoad {
    std::size_t messages = 0;
    std::uint64_t bytes = 0;
    // An update waits for room: said once until room comes.
    bool waitTold = false;
  };
  std::map<std::uint32_t, HeldLoad> m_heldLoad;
  std::uint64_t m_heldBytes = 0;
  std::atomic<std::size_t> m_heldCount{0};
  std::atomic<std::uint64_t> m_heldOldest{0};
  // Time-stamp-ordered copies held, and those of a release on their way.
  std::atomic<std::size_t> m_heldTimed{0};
  // Once no such copy is left, the time messages that waited behind them go (no LRC mutex held).
  void timedCopiesGone();
  // Retraction handles of held time-stamp-ordered copies that went, with the federates they went
  // to: a retraction reaches them too. The oldest are forgotten beyond the limit.
  std::map<std::uint64_t, std::vector<std::uint32_t>> m_heldSentRetractable;
  static constexpr std::size_t kHeldSentRetractable = 65536;
  // The partition pass of an update with regions (meaningful under the LRC mutex only): the
  // update region set of the pass (null: the attributes without one), whether further sets are
  // collected, and whether the set changed within the last window.
  bool m_regionUpdate = false;
  bool m_collectPartitions = false;
  bool m_recentPass = false;
  UpdateRegionSet* m_partitionSet = nullptr;
  std::vector<UpdateRegionSet*> m_regionSetPartitions;
  RemoteUpdateRegionSetCopy* m_conveyedRegionSet = nullptr;
  // The sender's update region set that the last reflection filter matched, or null (under the
  // state mutex).
  RemoteUpdateRegionSet* m_matchedRegionSet = nullptr;
  // Makes the copy the conveyed region set for the callback that `deliver` makes with the
  // copy's region handles, and clears it however the callback ends. Null copy, or a region
  // callback already in progress (a nested delivery): `deliver` gets null and the copy goes.
  void conveyRegions(std::unique_ptr<RemoteUpdateRegionSetCopy> copy,
                     const std::function<void(const std::set<hlaapi::RegionHandle>*)>& deliver);
};

}  // namespace zorv
