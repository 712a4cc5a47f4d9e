#pragma once
// The state of crc, held in memory, and what acts on it: the dispatch of received messages to
// the service groups (one source file each: CrcConnections.cpp, CrcFederations.cpp,
// CrcSync.cpp, CrcDeclarations.cpp, CrcNames.cpp, CrcObjects.cpp, CrcOwnership.cpp, later time,
// save and restore, MOM notices),
// the send helpers, the test knobs applied to requests, and the time-driven work. Everything runs on the main loop's
// thread; only TransportEvents is filled from the transport's signal thread.
#include <chrono>
#include <string>
#include <cstdint>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "tools/crc/CrcFederation.h"
#include "tools/crc/CrcInputLag.h"
#include "tools/crc/CrcOptions.h"
#include "tools/crc/CrcSave.h"
#include "transport/TransportTypes.h"

class Logger;

namespace libtransport {
class RTITransport;
}

namespace zorv {
class FDDmanager;
class RTImessage;
class RTImessageFactory;
class ResourceManager;
class MsgLong;
class Msg2Long;
class MsgName;
class MsgNameList;
class MsgRawData;
class MsgDeleteObject;
class MsgInteraction;
class MsgTimeInterval;
class MsgTimeValue;
class MsgEnvFederateList;
class MsgFedexSave;
}  // namespace zorv

namespace zorv::crc {

class CrcControl;
class CrcLog;

// An abonent that the transport reports lost (its entry went to state 4 or 6), with the
// federate identity the map held for it.
struct TransportEvent {
  libtransport::sAbonentID_t abonent;
  libtransport::sFederateID_t federate;
};

// Hands the transport's abonent events from its signal thread to the main loop, and wakes
// the loop for them.
class TransportEvents {
 public:
  // The transport's event callback; context is the TransportEvents.
  static void handler(const libtransport::sAbonentID_t& abonent, const libtransport::sFederateID_t& federate,
                      void* context);
  std::vector<TransportEvent> take();
  // Called after each event is stored (on the signal thread); set before the handler is.
  void setWake(std::function<void()> wake) { m_wake = std::move(wake); }

 private:
  std::mutex m_mutex;
  std::vector<TransportEvent> m_events;
  std::function<void()> m_wake;
};

class CrcServer {
 public:
  using Clock = std::chrono::steady_clock;

  // fddTexts: the FDD library's string file, for the texts of its checks and merges.
  CrcServer(libtransport::RTITransport& transport, CrcLog& log, Logger& logger, ResourceManager& fddTexts,
            const Options& options);
  ~CrcServer();
  CrcServer(const CrcServer&) = delete;
  CrcServer& operator=(const CrcServer&) = delete;

  // One message as read from the ring: logged, then handled or dropped.
  void receive(unsigned char* bytes, std::uint32_t length, const libtransport::sAbonentID_t& sender);
  // Time-driven work, called after every message and by nextDue: the transport's events,
  // silent heartbeat streams, held creates, MOM joins to settle, abonents that left the
  // address map, stale exchanges.
  void housekeeping(const std::vector<TransportEvent>& events);
  // When housekeeping next has something to do (Clock::time_point::max() when nothing is
  // pending): the serving loop sleeps until then unless a message or an event comes first.
  Clock::time_point nextDue() const;
  // The control commands of every service group.
  void addCommands(CrcControl& control);

  // Sending. Each message goes out with its own flags (0x6000 plus transportation bits) and
  // source; false (logged) when the transport refused it. Always to an abonent: a send
  // addressed to a federate would wait, inside the one loop that serves every federation, for
  // the address map to name that federate.
  bool sendToAbonent(RTImessage& message, const libtransport::sAbonentID_t& abonent);
  // To a member by its abonent (a newcomer's entry holds no federate yet), low-latency
  // reliable, with the federation's handle and federate 0 as source.
  bool sendToMember(RTImessage& message, const Federation& federation, const Member& member);
  // A 5 to the request's sender abonent with the request's tag: v1 the code, v2 the value.
  bool answer(const RTImessage& request, std::uint32_t code, std::uint32_t value2);
  // The same to an abonent whose request is no longer at hand, with its tag.
  bool answerTo(const libtransport::sAbonentID_t& abonent, std::uint32_t requestTag, std::uint32_t code,
                std::uint32_t value2);
  // The test knobs for a request answered by a 5: silence, busy answers, refusal. True when a
  // knob took the request (answered or withheld it); false when it is to be served normally.
  bool applyKnobs(const RTImessage& request);

  const Options& options() const { return m_options; }
  CrcLog& log() { return m_log; }

 private:
  struct Connection {
    libtransport::sAbonentID_t abonent;
    std::uint32_t version = 0;
  };
  struct HeartbeatStream {
    libtransport::sAbonentID_t abonent;
    Clock::time_point last;
    // A stream starts at the join; its first heartbeat is logged.
    bool heard = false;
  };
  using FederateKey = std::pair<unsigned, unsigned>;  // (federation, federate)

  // Ids of this host may come with host 0 or with its address; both give one key.
  std::uint64_t keyOf(const libtransport::sAbonentID_t& abonent) const;
  // The message class of a received type, built from the bytes; null when unknown or broken.
  std::unique_ptr<RTImessage> decode(unsigned char* bytes, std::uint32_t length,
                                     const libtransport::sAbonentID_t& sender);
  void dispatch(RTImessage& message);

  // Connections, disconnect, heartbeats, losses (CrcConnections.cpp).
  void onConnect(MsgLong& request);
  void onDisconnect(RTImessage& message);
  void onHeartbeat(RTImessage& message);
  void onTransportEvent(const TransportEvent& event);
  void checkHeartbeats(Clock::time_point now);
  // The moment the earliest heartbeat stream falls silent; max() without streams.
  Clock::time_point nextSilence() const;
  void sweepConnections();
  // A loss found in the address map or told by the transport is acted on only once crc has
  // read what came in before it was found: a member's own last messages (its resign, with its
  // action) come before the end of its entry.
  void settleLosses();
  // The daemon of crc's host: its end is said plainly (what is cut off, what goes on, what
  // brings it back), and so is the registration of the one that follows it.
  void watchDaemon();
  // Abonents known from a connect, a heartbeat or a membership.
  std::vector<libtransport::sAbonentID_t> knownAbonents() const;
  bool isKnown(const libtransport::sAbonentID_t& abonent) const;
  // Sends 4 with the reason (best effort, source federation as given); logged with it.
  void tellLoss(const libtransport::sAbonentID_t& abonent, unsigned federation, const std::string& reason);
  // A loss crc decides on (heartbeat silence, forced disconnect): the 4, the abonent marked
  // lost in the address map, its memberships resigned with their directives, then forgotten.
  void loseAbonent(const libtransport::sAbonentID_t& abonent, const std::string& reason, const char* how);
  // Drops the connection, every heartbeat stream and every pending exchange of the abonent;
  // the number of connections and streams dropped.
  unsigned forget(const libtransport::sAbonentID_t& abonent);

  // A newcomer of another host whose connect came before its address entry (the two travel by
  // different ways from its host): what crc sends it waits, in order, until the entry is there
  // (CrcConnections.cpp).
  struct HeldSend {
    std::vector<char> bytes;
    unsigned queue = 0;
    unsigned delivery = 0;
    unsigned type = 0;
  };
  struct AwaitedEntry {
    libtransport::sAbonentID_t abonent;
    Clock::time_point since;
    std::vector<HeldSend> sends;
  };
  // The state of the abonent's entry in the address map as far as it lives (an LRC state, 65,
  // 66 or 67); 0 for none, a dead one, or a map not at hand.
  std::uint32_t entryState(const libtransport::sAbonentID_t& abonent) const;
  // At a connect: a sender of another host without a living entry is awaited.
  void awaitEntryOf(const libtransport::sAbonentID_t& abonent);
  // Held sends go out once their abonent's entry lives; those held too long are dropped.
  void settleAwaitedEntries(Clock::time_point now);
  void hold(RTImessage& message, AwaitedEntry& awaited);
  // Control command "lose all" / "lose HOST:INDEX" / "lose federate FEDERATION FEDERATE";
  // false for a wrong form.
  bool commandLose(const std::vector<std::string>& words);

  // Federations: create, list, destroy, join, resign, directives (CrcFederations.cpp).
  void onCreate(MsgRawData& request);
  void onFederationFdd(MsgRawData& request);
  // The FDD of a federation made through the 2000 interface, with the MOM offered: the standard
  // MIM first, the received FDD merged into it where it does not define the MIM's elements
  // otherwise; the form, the model and the module list (the MIM first) are replaced. Left as
  // they are, with a warning, when the MIM cannot be read or the two do not merge.
  void takeStandardMim(const std::string& federation, const FDDmanager& received, std::vector<unsigned char>& form,
                       std::unique_ptr<FDDfragment>& model, std::unique_ptr<FOMmoduleList>& modules);
  void onModuleText(MsgRawData& message);
  void onList(RTImessage& request);
  void onDestroy(MsgName& request);
  void onJoin(MsgRawData& request);
  void onFragment(MsgRawData& request);
  void onResign(MsgLong& message);
  void onDirective(MsgLong& message);
  // After a 13 or an 8: asks for the next fragment, or accepts the join with a 14.
  void continueJoin(PendingJoin& join, const RTImessage& request);
  // Merges the join's fragments into a copy of the federation's FDD; null with the failing
  // index and the text when one does not fit. With all fragments in (complete), a dimension or
  // transportation type that one of them names and nothing defines does not fit either; before
  // that a later fragment may still define it.
  std::unique_ptr<FDDfragment> mergeFragments(const Federation& federation, const PendingJoin& join, bool complete,
                                              unsigned& failedIndex, std::wstring& error);
  void acceptJoin(Federation& federation, PendingJoin& join, const RTImessage& request);
  Federation* findFederation(const std::wstring& name);
  Federation* findFederation(unsigned handle);
  // The member that sent the message: the header's identity from its own abonent, or else the
  // only membership of the sender abonent (a failed join tells before its handles are set).
  // Null, logged, when there is none.
  Member* senderMember(const RTImessage& message, Federation*& federation);
  // Removes a member: the resign action's steps, its declarations, synchronization sets, the 17
  // to the others.
  void removeMember(Federation& federation, unsigned federate, std::uint32_t action, const std::string& how);
  // Every membership of the abonent leaves with its directive.
  void leaveAll(const libtransport::sAbonentID_t& abonent, const std::string& how);
  // What the action does to the objects the member holds (CrcObjects.cpp): deletes those whose
  // privilege to delete it holds (1, 3, 4), releases whatever else it owns (divested by 0, 3,
  // 4, left behind otherwise), tells the owners of what it knew (71), frees its reservations.
  void applyResignAction(Federation& federation, const Member& member, std::uint32_t action);
  // Pending exchanges older than any LRC waits for.
  void expirePending(Clock::time_point now);
  // A create of a name another abonent is creating waits for that create's end, without an
  // answer, instead of being answered busy (whose resend would come a second later).
  void holdCreate(const MsgRawData& request, const std::wstring& name, const std::wstring& timeName,
                  std::unique_ptr<FOMmoduleList> modules, const libtransport::sAbonentID_t& creator);
  // After the create under way of that name ended: the waiting creates hear that it exists, or,
  // when it ended without a federation, the first of them goes on in its place.
  void settleWaitingCreates(const std::wstring& name);
  // Waiting creates held longer than an LRC may wait are answered busy after all.
  void expireWaitingCreates(Clock::time_point now);
  // When the first held create is due its busy answer; max() when none is held.
  Clock::time_point nextHoldExpiry() const;
  // Whether a create or join waits for its FDD or fragment (dropped by the sweep once stale).
  bool exchangesPending() const { return !m_pendingCreates.empty() || !m_pendingJoins.empty(); }
  bool commandDirective(const std::vector<std::string>& words);
  bool commandAutoProvide(const std::vector<std::string>& words);
  // "monitor HOST:INDEX TYPE" / "monitor federate FEDERATION FEDERATE TYPE": a monitoring
  // request without argument to an LRC; its answer is logged like any message.
  bool commandMonitor(const std::vector<std::string>& words);
  // "damage-image FEDERATION FEDERATE": the next image sent back to that member for a restore
  // lacks its last byte, so that its LRC must refuse it (CrcSaveRestore.cpp).
  bool commandDamageImage(const std::vector<std::string>& words);
  // "hold FEDERATION FEDERATE" / "release FEDERATION FEDERATE": what crc sends that member waits,
  // in order, until released (or the member is forgotten), as if crc were slow to send it: a
  // test's way to delay a discovery and what follows from it (CrcConnections.cpp).
  bool commandHold(const std::vector<std::string>& words);
  bool commandRelease(const std::vector<std::string>& words);
  // Puts the held sends to their abonent in order; how many went.
  unsigned putHeld(const AwaitedEntry& held);

  // Synchronization points (CrcSync.cpp).
  void onRegisterSync(MsgRawData& request);
  void onSyncAchieved(MsgRawData& message);
  // A newcomer is included in the points registered for the whole federation (20 each).
  void syncMemberJoined(Federation& federation, const Member& member);
  // A leaving member drops out of every set; points it completes are synchronized.
  void syncMemberLeft(Federation& federation, unsigned federate);
  // 22 to the set when every member has achieved; true when the point is gone.
  bool completeIfDone(Federation& federation, const std::wstring& label);

  // Declarations (CrcDeclarations.cpp): object class attributes published (48, 49) and
  // subscribed (50, 51), interaction classes published (52, 53) and subscribed (54, 55), the
  // object class relevance advisory switch (137, 139); the subscriber notices (56, 57) and the
  // registration advisories (58, 59) that follow.
  void onPublishObjectClass(MsgRawData& message);
  void onUnpublishObjectClass(MsgRawData& message);
  void onSubscribeObjectClass(MsgRawData& message);
  void onUnsubscribeObjectClass(MsgRawData& message);
  void onPublishInteraction(MsgLong& message);
  void onUnpublishInteraction(MsgLong& message);
  void onSubscribeInteraction(MsgLong& message);
  void onUnsubscribeInteraction(MsgLong& message);
  void onRelevanceSwitch(RTImessage& message, bool on);
  // The checks of an object class declaration (48 to 51): its form (at least minInts integers,
  // no names, no data), its sender, its class (bit 31 the active flag where activeBit) and its
  // attributes (the privilege to delete passes where exemptPrivilege). False, logged, when any
  // fails.
  bool objectDeclaration(MsgRawData& message, unsigned minInts, bool activeBit, bool exemptPrivilege,
                         Federation*& federation, Member*& member, std::uint32_t& objectClass, bool& active,
                         std::vector<std::uint32_t>& attributes);
  // The sender and class of an interaction declaration (52 to 55); null, logged, when either fails.
  Member* interactionDeclaration(MsgLong& message, bool activeBit, Federation*& federation,
                                 std::uint32_t& interactionClass, bool& active);
  // How the subscriber receives each class that another member publishes at or below `top`:
  // keyed by (publisher, class), 0 not at all, 1 passively, 2 actively.
  using Receipts = std::map<std::pair<unsigned, std::uint32_t>, int>;
  Receipts receipts(const Federation& federation, const Member& subscriber, std::uint32_t top) const;
  // 56 or 57 for each publisher's class whose receipt changed, deepest classes first.
  void tellReceiptChanges(Federation& federation, const Member& subscriber, const Receipts& before,
                          const Receipts& after);
  // Start and stop registration advisories (58, 59) to every member whose switch is on, for the
  // classes whose relevance changed since it was last told.
  void updateRegistrationAdvisories(Federation& federation);
  // Each publisher hears, per class it publishes and per other member, the attributes that
  // member receives of the instances it will register (70 in crc's class form [subscriber, 0,
  // class, attributes...] with the active flags; none: nothing), whenever that changed since it
  // was last told. Its LRC addresses a new instance's first updates from them.
  void updateObjectSubscribers(Federation& federation);
  // Ends the account a publication (48) brought: 70 [0, 0, class]. The LRC's registrations of
  // the class wait for it.
  void tellSubscribersTold(Federation& federation, const Member& publisher, std::uint32_t objectClass);
  // Ends the account of receivers that an interaction publication (52) brought: 56 [class, 0].
  void tellInteractionSubscribersTold(Federation& federation, const Member& publisher, std::uint32_t interactionClass);
  // A newcomer's relevance switch from the FDD.
  void declarationsJoined(Federation& federation, Member& member);
  // A member has left (already out of the member table): its subscriptions end at the
  // publishers (57 with class 0) and the advisories of the others are evaluated again.
  void declarationsLeft(Federation& federation, const Member& member);

  // Names (CrcNames.cpp): reservation of one name (62) and of several together (63), release
  // (64); a leaving member's reservations are freed.
  void onReserveName(MsgName& request);
  void onReserveNames(MsgNameList& request);
  void onReleaseNames(MsgNameList& message);
  // Why the name is not the requester's to reserve (held by another member, or borne by a live
  // object); empty when it is.
  std::string nameTakenBy(const Federation& federation, const std::wstring& name, unsigned requester);
  // False, logged, when a name is one no federate may reserve (empty, or beginning with "HLA").
  bool legalNames(const Federation& federation, const Member& member, unsigned type,
                  const std::vector<std::wstring>& names);
  void namesLeft(Federation& federation, const Member& member);

  // Objects (CrcObjects.cpp): registration (69), deletion (74, relayed as 75) and its
  // retraction (127), a federate forgetting an object (77), update requests (84, 85 relayed as
  // 86); discovery (72) with scope (82, 83).
  void onRegisterObject(MsgRawData& message);
  void onDeleteObject(MsgDeleteObject& message);
  void onRetract(Msg2Long& message);
  void onLocalDelete(MsgLong& message);
  void onUpdateRequest(MsgRawData& message);
  void onUpdateRequestWithRegions(MsgRawData& message);
  // Who owns one attribute (115): answered at once with 116 [object, attribute, owner or 0].
  void onOwnershipQuery(Msg2Long& message);
  // A 72 to a member that does not know the object and subscribes its registered class or a
  // superclass, as the nearest such class, then the 82s of its attributes in scope. False when
  // it knows the object already or subscribes no such class.
  bool discover(Federation& federation, ObjectRecord& object, const Member& member);
  // 82 per owner (ascending) of those attributes the owner owns; the member's own and unowned
  // attributes are left out.
  void tellInScope(Federation& federation, const ObjectRecord& object, const Member& member,
                   const std::vector<std::uint32_t>& attributes);
  // 83 to every knower but the former owner, of those attributes it subscribes as its class.
  void tellOutOfScope(Federation& federation, const ObjectRecord& object, unsigned formerOwner,
                      const std::vector<std::uint32_t>& attributes);
  // The owner's hold on those attributes ends: divested as by the ownership group.
  void releaseAttributes(Federation& federation, ObjectRecord& object, unsigned owner,
                         const std::vector<std::uint32_t>& attributes, const char* why);
  // The object goes: `removal` (a 75) to every knower but the deleter, with the deleter as
  // source; a time-stamp-ordered one is kept under its retraction handle.
  void removeObject(Federation& federation, std::uint32_t handle, MsgDeleteObject& removal, unsigned deleter,
                    const char* how);
  // 71 (no attributes: all of them) to each owner of the object but the subscriber.
  void tellSubscriberGone(Federation& federation, const ObjectRecord& object, unsigned subscriber);
  // After a subscription (50) of the class with `added` newly subscribed attributes: objects
  // the member does not know are discovered, and those it knows as this class get the added
  // attributes in scope.
  void objectsSubscribed(Federation& federation, const Member& member, std::uint32_t objectClass,
                         const std::vector<std::uint32_t>& added);
  // After an unpublication (49) of those attributes, or of the whole class (null): the
  // member's ownership of them ends on the objects it knows as this class.
  void objectsUnpublished(Federation& federation, const Member& member, std::uint32_t objectClass,
                          const std::vector<std::uint32_t>* attributes);

  // Ownership (CrcOwnership.cpp): divestitures (96, 97), confirmations (102), acquisitions
  // (104, 105), release answers (110, 111), cancellations (112, 113) and the answers 101 and
  // 109; the policy decides every transfer and tells the federates involved.
  void onOwnership(MsgRawData& message);
  // The object and attributes of an ownership message from a member that knows the object,
  // each attribute of its registered class; null, logged, when anything does not fit.
  ObjectRecord* ownershipSubject(MsgRawData& message, Federation*& federation, Member*& member,
                                 std::vector<std::uint32_t>& attributes);
  // The owner's hold on those attributes ends (divested, confirmed, unpublished, resigned): each
  // goes to the first member waiting for it, or becomes unowned, out of scope for the knowers,
  // and is offered to the publishers that know the object.
  void divestAttributes(Federation& federation, ObjectRecord& object, unsigned owner,
                        const std::vector<std::uint32_t>& attributes, const std::vector<unsigned char>& tag,
                        const char* why);
  // The attributes go to the new owner: 103 to it, then 117 to the knowers that had the old
  // owner, 82 to those that had none (or were the old owner).
  void grantAttributes(Federation& federation, ObjectRecord& object, unsigned newOwner,
                       const std::vector<std::uint32_t>& attributes, const std::vector<unsigned char>& tag);
  // 98 to each member, but `except`, that knows the object and publishes some of the attributes
  // in the class it knows it as.
  void tellSubscribers(Federation& f, const ObjectRecord& o, unsigned newOwner,
                       const std::vector<std::uint32_t>& attributes);
  void offerAttributes(Federation& federation, ObjectRecord& object, unsigned except,
                       const std::vector<std::uint32_t>& attributes, const std::vector<unsigned char>& tag);
  // A member that waits for attributes gives up (113, or it leaves): the owners' requests to it
  // are withdrawn (108, 100); the attributes it no longer waits for, per object, into `dropped`.
  void withdrawAcquisitions(Federation& federation, ObjectRecord& object, unsigned acquirer,
                            const std::vector<std::uint32_t>& attributes, std::vector<std::uint32_t>& dropped);
  // A member leaving waits for nothing any more.
  void ownershipMemberLeft(Federation& federation, unsigned member);
  // A message of `type` [object, attributes...] with the tag to a member, logged with `number`.
  void tellMember(Federation& federation, unsigned member, unsigned type, std::uint32_t object,
                  const std::vector<std::uint32_t>& attributes, const std::vector<unsigned char>& tag);
  // MOM notices (CrcMom.cpp), only with capability bit 1 and for 2010 members.
  bool momOn(const Federation& federation) const;
  std::uint32_t momFederateClass(const Federation& federation) const;
  bool isReportClass(const Federation& federation, std::uint32_t interactionClass) const;
  // 72 (once) and 82 of the owner's HLAfederate instance to a subscriber of that class.
  void momDiscover(Federation& federation, unsigned owner, const Member& subscriber);
  void momSubscribed(Federation& federation, const Member& subscriber, std::uint32_t objectClass);
  void momUnsubscribed(Federation& federation, const Member& subscriber, std::uint32_t objectClass,
                       const std::vector<std::uint32_t>& attributes, bool wholeClass);
  void momMemberJoined(Federation& federation, const Member& newcomer);
  // Tells the subscribers of the awaited members whose join is complete (their address
  // entry holds the federate); called from housekeeping.
  void momSettleJoins(Federation& federation);
  // Whether a member's join still waits to be told to the subscribers of HLAfederate.
  bool momJoinsAwaited() const;
  bool isAddressable(const Federation& federation, unsigned federate);
  // Before the member is out of the table's view of the others: 75, 141, 144, and 150 after a loss.
  void momMemberLeft(Federation& federation, const Member& member, bool lost, const std::string& how);
  void momReportSubscription(Federation& federation, const Member& subscriber, std::uint32_t interactionClass,
                             bool subscribed);
  // True when the request (84, 85) covers HLAfederate instances and was relayed as 145.
  bool momUpdateRequest(Federation& federation, const Member& requester, MsgRawData& message);
  void onModifyAttributeState(MsgRawData& message);
  void onFederationMomInteraction(MsgInteraction& message);
  // The handle of a parameter of an interaction class, found from that class upward; 0 when
  // the class has none of that name.
  std::uint32_t momParameter(const Federation& federation, std::uint32_t interactionClass, const wchar_t* name) const;
  // Sends HLAmanager.HLAfederation.HLAreport.<report> with the values given, and the request's
  // tag, from the RTI to every member that subscribes the report or a class above it.
  void momFederationReport(Federation& federation, const Member& requester, const wchar_t* report,
                           const std::vector<std::pair<const wchar_t*, std::vector<unsigned char>>>& values,
                           const MsgInteraction& request);
  // Time management (CrcTime.cpp): regulation (118, answered by 119; 120), constraint (121,
  // 122), advance requests (123) and next-message grants (124), lookahead changes (125), and
  // the GALT of every member (126), sent whenever it changes.
  void onEnableRegulation(MsgTimeInterval& message);
  void onDisableRegulation(RTImessage& message);
  void onConstrained(MsgTimeValue& message);
  void onDisableConstrained(RTImessage& message);
  void onAdvanceRequest(MsgTimeValue& message);
  void onNextMessageGrant(MsgTimeValue& message);
  void onModifyLookahead(MsgTimeInterval& message);
  // The sender member of a time message and its federation's factory; null, logged, when the
  // sender is no member or the federation has no factory.
  Member* timeMember(RTImessage& message, Federation*& federation);
  // Counts a time request or grant read from the member, and tells it the count now and then.
  void countTimeRead(const Federation& federation, Member& member);
  // The carried time or interval as a value of the federation's implementation; null, logged,
  // when it does not decode.
  TimeValue timeOf(MsgTimeValue& message, Federation& federation, const Member& member);
  IntervalValue intervalOf(MsgTimeInterval& message, Federation& federation, const Member& member);
  // A pending TAR or TARA that the GALT last sent lets pass (or any, for a member that is not
  // constrained) counts as granted at its time.
  void settleTimeAdvance(Federation& federation, Member& member);
  // Computes every member's GALT and sends a 126 to each whose value or qualifier changed,
  // until nothing changes.
  void updateGalts(Federation& federation);
  // The regulation a member asked for begins: 119 at the time it may regulate from now.
  void completeRegulation(Federation& federation, Member& member);
  // Regulations that have all their answers, or have waited long enough, begin.
  void settleRegulations(Federation& federation, Clock::time_point now);
  void settleAllRegulations(Clock::time_point now);
  // Whether a pending regulation that still lacks answers waits on at `now`.
  bool stillAwaited(const Federation& federation, Member& member, Clock::time_point now);
  // Whether a member still talks as of crc's input horizon: heard from within the short wait, or
  // its heartbeats (where crc watches them) not yet overdue by half the heartbeat time-out.
  bool stillTalks(const Member& member, Clock::time_point horizon) const;
  std::chrono::milliseconds regulationWait() const { return std::chrono::milliseconds(m_options.regulationWaitMs); }
  // Rounds of next events (Federation::NextEvents): one begins where regulating members wait
  // in next-message requests that hold each other's GALT and something changed since the last;
  // an answer counts; a complete round sets the asked members' floors; one not complete by its
  // time ends without a result.
  void considerNextEvents(Federation& federation);
  void nextEventAnswered(Federation& federation, const Member& member, std::uint32_t tag,
                         const MsgEnvFederateList* answer);
  void finishNextEvents(Federation& federation);
  void settleNextEvents(Federation& federation, Clock::time_point now);
  // A member's waiting request changed or ended: what a round found for it no longer holds.
  void requestChanged(Federation& federation, Member& member);
  // Whether messages wait unread in crc's own input.
  bool inputWaiting();
  // When crc last heard anything from the abonent, as of when it came in; min() when never.
  Clock::time_point lastHeard(const libtransport::sAbonentID_t& abonent) const;
  // When the first pending regulation stops waiting; max() when none waits.
  Clock::time_point nextRegulationDue() const;
  // The least time the member may regulate from, from what crc knows of the others.
  Regulation regulationTime(const Federation& federation, const Member& member) const;
  // A request for federate information (180) to the abonent, kept for its memberships; its tag.
  std::uint32_t askFederateInfo(const libtransport::sAbonentID_t& abonent, unsigned federation);
  // An answer (181) from a member: what it tells, and the regulations waiting for it may begin.
  void onFederateInfo(RTImessage& message);
  // The tag of the last federate-information request.
  std::uint32_t m_infoTag = 0;
  // A newcomer starts at the initial time, neither regulating nor constrained; regulations under
  // way ask it too.
  void timeMemberJoined(Federation& federation, Member& newcomer);
  // A member has left (already out of the member table).
  void timeMemberLeft(Federation& federation);

  // ---- save and restore (CrcSave.cpp, CrcSaveRestore.cpp) ----
  void onSaveRequest(MsgFedexSave& request);
  // 25, 26, 27, 28, 31, 32 from a member.
  void onSaveMessage(RTImessage& message);
  void onRestoreRequest(MsgName& request);
  // 38, 40, 41, 42, 45, 46 from a member.
  void onRestoreMessage(RTImessage& message);
  // Ends the save with 30 and the reason.
  void endSaveNotSaved(Federation& federation, unsigned reason);
  void endRestoreNotRestored(Federation& federation, unsigned reason);
  // Adopts the saved handles and tables, then 43, 15 and a fresh 126 to every member.
  void completeRestore(Federation& federation, SaveBook& book);
  // A member left (already out of the member table): a save or restore under way fails.
  void saveMemberLeft(Federation& federation, unsigned federate);
  // The federation is gone, and its saves with it.
  void saveFederationDestroyed(unsigned federation);

  libtransport::RTITransport& m_transport;
  CrcLog& m_log;
  Logger& m_logger;
  ResourceManager& m_fddTexts;
  Options m_options;
  std::unique_ptr<RTImessageFactory> m_factory;
  libtransport::sAbonentID_t m_self;
  std::map<unsigned, std::uint32_t> m_busyLeft;
  std::map<std::uint64_t, Connection> m_connections;
  std::map<std::uint64_t, AwaitedEntry> m_awaitedEntries;
  // Members whose messages are held on request (commandHold).
  std::map<std::uint64_t, AwaitedEntry> m_heldOnRequest;
  std::map<FederateKey, HeartbeatStream> m_heartbeats;
  Clock::time_point m_lastSweep;
  // Abonents whose entries were found gone, and transport losses, with when they were found;
  // acted on once crc's input horizon has passed that (settleLosses).
  std::map<std::uint64_t, Clock::time_point> m_goneSeen;
  std::deque<std::pair<TransportEvent, Clock::time_point>> m_lossEvents;
  // How far behind crc reads its input: a member's silence counts only up to the moment before
  // which crc has read everything (its heartbeats may wait unread behind others').
  InputLag m_input;
  // By abonent: when the message crc read last from it came in.
  std::map<std::uint64_t, Clock::time_point> m_heard;
  // The daemon process last seen registered on crc's host (0: none yet), and whether one was
  // lost and no successor has registered since.
  int m_daemon = 0;
  bool m_daemonLost = false;
  // Federation executions by name; the handle given last.
  std::map<std::wstring, std::unique_ptr<Federation>> m_federations;
  unsigned m_lastFederation = 0;
  // Exchanges under way, by the key of their abonent.
  std::map<std::uint64_t, PendingCreate> m_pendingCreates;
  // Creates that wait for another's create of the same name, in arrival order.
  std::vector<WaitingCreate> m_waitingCreates;
  std::map<std::uint64_t, PendingJoin> m_pendingJoins;
  // Saves and restores by federation handle.
  std::map<unsigned, SaveBook> m_saveBooks;
};

// "a.b.c.d:index" as abonents print; false when it is not that.
bool parseAbonent(const std::string& text, libtransport::sAbonentID_t& abonent);
// A decimal number of at most `max` (digits only); false when it is not that.
bool parseDecimal(const std::string& text, std::uint32_t max, std::uint32_t& value);

}  // namespace zorv::crc
