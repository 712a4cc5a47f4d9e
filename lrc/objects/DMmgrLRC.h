#pragma once
// The declaration manager of one federate: its publications and subscriptions of object class
// attributes and interaction classes, the declaration services that change them and tell the
// CRC, the notices of the CRC about the subscribers of what it publishes, the relevance
// advisories, the monitoring answers about its declarations, and the "DML SAV" block of the
// federate state. One per stack; the LRC's state mutex guards it.
#include <RTI/Typedefs.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hla/api/flavour.h"
#include "lrc/objects/FederateHandles.h"
#include "lrc/objects/IntClassPublicationLRC.h"
#include "lrc/objects/IntClassSubscriptionLRC.h"
#include "lrc/objects/ObjectClassPublication.h"
#include "lrc/objects/ObjectClassSubscriptionLRC.h"
#include "lrc/objects/RecordLog.h"

class Logger;

namespace zorv {

class FDDmanager;
class FederateStack;
class LRC;
class MsgLong;
class MsgRawData;
class RTImessage;
class RTImessageFactory;
class ResourceManager;

class DMmgrLRC {
 public:
  // The signature of the saved block, with its terminating NUL.
  static constexpr char SAVE_SIGNATURE[8] = "DML SAV";
  // Bit 31 of a subscription notice: the subscription is active.
  static constexpr std::uint32_t kActiveBit = 0x80000000u;

  // One subscribed object class for the MOM's reports: per update-rate index, the attributes
  // subscribed actively and passively (index 0 also for those subscribed with regions).
  struct ObjectClassSubscriptionSummary {
    std::uint32_t objectClass = 0;
    std::map<std::uint32_t, std::vector<std::uint32_t>> active;
    std::map<std::uint32_t, std::vector<std::uint32_t>> passive;
  };

  // Takes the LRC, logger, string file and message factory of a stack whose LRC exists.
  explicit DMmgrLRC(FederateStack* stack);
  ~DMmgrLRC();
  DMmgrLRC(const DMmgrLRC&) = delete;
  DMmgrLRC& operator=(const DMmgrLRC&) = delete;

  // ---- lifecycle (the caller holds the LRC mutex) ----
  // Drops every declaration; the publication table keeps its length.
  void clear();
  // Empty tables sized to the joined federation's interaction classes.
  void setJoined();
  // The federation's FDD grew (a later member's modules): the tables make room for the new
  // interaction classes. The caller holds the state mutex.
  void fddGrown();

  // ---- declaration services (they take the LRC mutex; class ids are the handles' values) ----
  void publishObjectClassAttributes(std::uint32_t objectClass, const hlaapi::AttributeHandleSet& attributes);
  // Null attributes: the whole class.
  void unpublishObjectClassAttributes(std::uint32_t objectClass, const hlaapi::AttributeHandleSet* attributes);
  // An empty designator asks for no update rate.
  void subscribeObjectClassAttributes(std::uint32_t objectClass, const hlaapi::AttributeHandleSet& attributes,
                                      bool active, const std::wstring& updateRateDesignator);
  void unsubscribeObjectClassAttributes(std::uint32_t objectClass, const hlaapi::AttributeHandleSet* attributes);
  void publishInteractionClass(std::uint32_t interactionClass);
  void unpublishInteractionClass(std::uint32_t interactionClass);
  void subscribeInteractionClass(std::uint32_t interactionClass, bool active);
  void unsubscribeInteractionClass(std::uint32_t interactionClass);

  // ---- support of the object-class services (the caller holds the LRC mutex) ----
  // Subscribes each attribute without regions; appends those whose subscription is new or
  // changed its active flag or rate. True when anything changed.
  bool addObjectClassSubscription(std::uint32_t objectClass, const std::vector<std::uint32_t>& attributes,
                                  bool active, std::uint32_t rateIndex, std::vector<std::uint32_t>& payload);
  // Null attributes: the whole class. classUnsubscribed tells that the class's record went,
  // and then the payload names the class alone.
  bool removeObjectClassSubscription(std::uint32_t objectClass, const std::vector<std::uint32_t>* attributes,
                                     bool& classUnsubscribed, std::vector<std::uint32_t>& payload);

  // ---- lookups (the caller holds the LRC mutex) ----
  ObjectClassPublication* findObjectClassPublication(std::uint32_t objectClass);
  ObjectClassSubscriptionLRC* findObjectClassSubscription(std::uint32_t objectClass);
  ObjectClassSubscriptionLRC& getObjectClassSubscription(std::uint32_t objectClass);
  // Removes the class's subscription record (data distribution management, once it emptied it).
  void dropObjectClassSubscription(std::uint32_t objectClass) { m_objectClassSubscriptions.erase(objectClass); }
  // The class or its nearest superclass with a subscription record; 0 for none (and class 0).
  std::uint32_t getCandidateDiscoveryClass(std::uint32_t objectClass) const;
  IntClassPublicationLRC* findPublishedInteraction(std::uint32_t interactionClass) const;
  IntClassSubscriptionLRC* findSubscribedInteraction(std::uint32_t interactionClass);
  // The class or its nearest subscribed superclass; 0 for none (and class 0).
  std::uint32_t getInteractionReceivedClass(std::uint32_t interactionClass) const;
  // From class 1 on.
  std::uint32_t countPublishedInteractions() const;
  std::uint32_t countSubscribedInteractions() const;
  // The next published (subscribed) class after the cursor, which becomes its class; null and
  // cursor 0 at the end. Start with 0.
  IntClassPublicationLRC* getNextPublishedInteraction(std::uint32_t& cursor) const;
  IntClassSubscriptionLRC* getNextSubscribedInteraction(std::uint32_t& cursor);
  IntSubscriptionRegionSet* getInteractionSubscriptionRegionSet(std::uint32_t interactionClass) const;
  IntSubscriptionRegionSet* findNextInteractionSubscriptionRegionSet(std::uint32_t& cursor) const;
  // The record operations with regions; false for a class outside the table. Data distribution
  // management tells the CRC itself when they return true.
  bool setInteractionSubscriptionRegionSet(std::uint32_t interactionClass, IntSubscriptionRegionSet* set,
                                           bool active);
  bool setInteractionUnsubscribedWithRegions(std::uint32_t interactionClass, bool& nothingLeft,
                                             bool& activeWithoutRegionsRemains);
  // Whether the federate subscribes the interaction class its own service invocations are
  // reported through (service reporting cannot be turned on then).
  bool isReportServiceInvocationSubscribed() const;

  // ---- notices of the CRC (input thread; they take the message) ----
  void addInteractionSibscriber(std::unique_ptr<RTImessage> notice);
  void removeInteractionSibscriber(std::unique_ptr<RTImessage> notice);

  // ---- this federate's subscriptions as the federates it sends to know them ----
  // The interaction subscriptions changed (the caller holds the LRC mutex and tells the CRC
  // next): a notice of them for every federate told of the earlier ones, to go first; null when
  // none was.
  std::unique_ptr<MsgRawData> subscriptionsChanged();
  // The same after a service that may have changed the subscribed attributes of object classes:
  // null also when the attributes subscribed are what they were.
  std::unique_ptr<MsgRawData> objectSubscriptionsChanged();
  // Whether some federate destination of the message was not told of the present ones (no lock
  // needed).
  bool anyUntold(const RTImessage& outgoing) const;
  // A notice of the subscriptions for those federate destinations of the message that were not
  // told of the present ones; null when all were (the caller holds the LRC mutex).
  std::unique_ptr<MsgRawData> subscriptionsNoticeFor(const RTImessage& outgoing);
  // Sends the notice (without the LRC mutex, ahead of the message) and notes who was told.
  void sendSubscriptionsNotice(std::unique_ptr<MsgRawData> notice);

  // ---- the other federates' subscriptions as they told them ----
  // A notice of another federate (input thread; takes the message).
  void peerSubscriptions(std::unique_ptr<RTImessage> notice);
  // The federate left (the caller holds the LRC mutex): what it told and what it was told go.
  // True when it had told anything, and sends waiting for it are to be woken
  // (OMmgrLRC::accountArrived, without the mutex).
  bool forgetPeer(std::uint32_t federate);
  // The federates that told this one they receive the published class and that the CRC has not
  // named its subscribers yet: its interactions wait for them (the caller holds the LRC mutex).
  std::vector<std::uint32_t> awaitedSubscribers(std::uint32_t interactionClass) const;
  // The wait for them ran out: the class no longer waits for them until they tell again.
  void giveUpSubscribers(std::uint32_t interactionClass);
  // The federates that receive attributes of this federate's instances of a registered class,
  // each with the attributes it receives (ascending): by what it told itself when it did, else
  // by the CRC's account for the class's publication. Those whose wait ran out are left out
  // (the caller holds the LRC mutex).
  struct UpdateReceiver {
    std::uint32_t federate;
    const std::vector<std::uint32_t>* told;            // by itself, or
    const ObjectClassPublication::Receipt* receipt;    // by the CRC
    bool receives(std::uint32_t attribute) const;
  };
  // The list points into the tables, and is made again by the next call: it holds until either.
  const std::vector<UpdateReceiver>& updateReceivers(std::uint32_t registeredClass);
  // What was held for the federate's announcement of an instance of the class ran out: updates
  // of the class's instances hold nothing for it again until it announces itself for one of
  // them (what it or the CRC tells meanwhile does not bring the hold back).
  void giveUpUpdateReceiver(std::uint32_t federate, std::uint32_t registeredClass);
  bool updateReceiverGivenUp(std::uint32_t federate, std::uint32_t registeredClass) const {
    return m_updateReceiversGivenUp.count({federate, registeredClass}) != 0;
  }
  // The federate announced itself for an instance of the class (the caller holds the LRC mutex).
  void updateReceiverAnnounced(std::uint32_t federate, std::uint32_t registeredClass);

  // ---- advisory callbacks (callback delivery; the message stays the caller's) ----
  bool callbackStartRegistrationForObjectClass(MsgLong* message);
  bool callbackStopRegistrationForObjectClass(MsgLong* message);
  bool callbackTurnInteractionsOn(MsgLong* message);
  bool callbackTurnInteractionsOff(MsgLong* message);

  // ---- monitoring answers (input thread; they take the request) ----
  void listPublishedObjectClasses(std::unique_ptr<RTImessage> request);
  void listPublishedAttributes(std::unique_ptr<RTImessage> request);
  void listSubscribedObjectClasses(std::unique_ptr<RTImessage> request);
  void listSubscribedAttributes(std::unique_ptr<RTImessage> request);
  void listPublishedInteractions(std::unique_ptr<RTImessage> request);
  void listSubscribedInteractions(std::unique_ptr<RTImessage> request);

  // ---- listings for the MOM agent (the caller holds the LRC mutex) ----
  void listPublishedObjectClasses(std::vector<std::uint32_t>& classes) const;
  // False (the vector untouched) when the class is not published.
  bool listPublishedAttributes(std::uint32_t objectClass, std::vector<std::uint32_t>& attributes) const;
  void listPublishedInteractions(std::vector<std::uint32_t>& classes) const;
  void listSubscribedInteractions(std::vector<std::pair<std::uint32_t, bool>>& classes) const;
  void listSubscibedAttributes(std::vector<ObjectClassSubscriptionSummary>& summaries) const;

  // ---- the saved block (the caller holds the LRC mutex) ----
  std::uint32_t savedSize() const;
  // Bytes written; the size negated (as u32, nothing written) when the buffer is smaller; 0
  // when the block cannot be written.
  std::uint32_t save(void* buffer, std::uint32_t size) const;
  // Bytes consumed; 0 (logged) for a damaged block, which leaves the tables partly filled.
  std::uint32_t restore(const void* data, std::uint32_t size);

 private:
  using Messages = std::vector<std::unique_ptr<RTImessage>>;

  // Locks the LRC mutex, checks membership and the class; throws with the mutex released.
  std::unique_lock<std::mutex> startObjectClassService(std::uint32_t objectClass);
  std::unique_lock<std::mutex> startInteractionService(std::uint32_t interactionClass);
  // The attribute ids of a set, ascending; AttributeNotDefined (mutex released by the caller's
  // lock going out of scope) for the first one not in the class, the privilege to delete
  // passing when `privilegeExempt`.
  std::vector<std::uint32_t> checkedAttributes(std::uint32_t objectClass, const hlaapi::AttributeHandleSet& set,
                                               bool privilegeExempt) const;
  // Sends each message to the CRC and deletes it; false when any send failed.
  bool sendAll(Messages& messages);
  bool sendLong(unsigned type, std::uint32_t value);
  [[noreturn]] void throwInternal() const;
  const FDDmanager& fdd() const;
  RecordLog recordLog() const { return RecordLog{m_logger, m_strings}; }
  // Visits the class and then its descendants, level by level, until visit answers false.
  template <typename Visit>
  void visitInteractionTree(std::uint32_t interactionClass, Visit visit) const;
  // Queues an advisory message the federate is to receive from its own callback queue.
  void queueAdvisory(unsigned type, std::uint32_t interactionClass);
  // Answers a monitoring request to its sender (after the mutex is released).
  void answer(RTImessage& answerMessage, const RTImessage& request);
  std::uint32_t restorePart(const unsigned char* data, std::uint32_t size);

  // ---- the object manager's part of the declaration services ----
  // The ownership checks and divestiture of unpublication, withdrawal of subscriptions and
  // rediscovery go to the object manager.
  bool isOwnershipAcquisitionPending(std::uint32_t objectClass, const std::vector<std::uint32_t>* attributes) const;
  // False when a message for the subscribers of a changed update region set cannot be built.
  bool divestOwnership(std::uint32_t objectClass, const std::vector<std::uint32_t>* attributes, Messages& out);
  void startObjectsRediscovery(Messages& rawMessages, Messages& longMessages);
  void removeSubscriptionForObjInstances(const std::vector<std::uint32_t>& payload, Messages& out);
  void changeSubscriptionForObjInstances(std::uint32_t objectClass, const std::vector<std::uint32_t>& attributes,
                                         Messages& out);
  // The MOM agent does not exist yet: the class through which the RTI subscribes an interaction
  // class it publishes, 0 for none.
  std::uint32_t momSubscribedClass(std::uint32_t interactionClass) const;
  // Whether the stack has data distribution management.
  bool hasDDM() const;

  // What another federate told of its subscriptions.
  struct PeerSubscriptions {
    std::uint32_t version = 0;
    std::vector<std::uint32_t> classes;  // ascending
    std::set<std::uint32_t> givenUp;     // published classes no longer waiting for it
    // Its subscribed attributes by object class, when its notice told them (an LRC that tells
    // only its interaction classes leaves the CRC's account to speak for it).
    bool objectsTold = false;
    std::map<std::uint32_t, std::vector<std::uint32_t>> objectClasses;
  };
  // [version, subscribed class...] from this federate, its subscribed attributes by object
  // class as data.
  std::unique_ptr<MsgRawData> subscriptionsNotice() const;
  // The data of the notice: u32 count, then per subscribed object class (ascending) u32 class,
  // u32 n and its n subscribed attributes (ascending).
  std::vector<std::uint32_t> objectSubscriptionWords() const;
  // Whether it receives the class: subscribes it or a superclass other than the root.
  bool peerReceives(const PeerSubscriptions& peer, std::uint32_t interactionClass) const;
  // The federate's waits that ran out count no more.
  void forgetGivenUpReceiver(std::uint32_t federate);

  FederateStack* m_stack;
  LRC* m_lrc;
  Logger* m_logger;
  ResourceManager* m_strings;
  RTImessageFactory* m_factory;

  std::map<std::uint32_t, ObjectClassPublication> m_objectClassPublications;
  std::map<std::uint32_t, ObjectClassSubscriptionLRC> m_objectClassSubscriptions;
  // Indexed by interaction class handle; slot 0 is HLAinteractionRoot.
  std::vector<std::unique_ptr<IntClassPublicationLRC>> m_interactionPublications;
  std::vector<IntClassSubscriptionLRC> m_interactionSubscriptions;

  // Counts the changes of the interaction subscriptions (never back: the others keep the
  // latest they heard); per federate handle, the count it was told last, 0 for never.
  std::atomic<std::uint32_t> m_subscriptionsVersion{0};
  // Written under the LRC mutex, read without it: a sender that finds its addressees told sends
  // at once.
  std::unique_ptr<std::atomic<std::uint32_t>[]> m_toldVersion{new std::atomic<std::uint32_t>[kMaxFederateHandle + 1]{}};
  std::map<std::uint32_t, PeerSubscriptions> m_peerSubscriptions;
  // The object class part of the last notice's content, to tell a change of it.
  std::vector<std::uint32_t> m_objectWordsTold{0};
  // Registered classes per federate whose updates no longer wait for its announcement.
  std::set<std::pair<std::uint32_t, std::uint32_t>> m_updateReceiversGivenUp;
  // The list updateReceivers answers, kept so that an update allocates nothing once warm.
  std::vector<UpdateReceiver> m_updateReceivers;
};

}  // namespace zorv
