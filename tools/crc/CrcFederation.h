#pragma once
// The state crc keeps per federation execution: its FDD as stored at create (and as grown by
// the modules joiners add), its module list, its members with their declarations, its
// synchronization points; and the exchanges of create and join that run over several requests
// of one abonent.
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fdd/FDDfragment.h"
#include "fdd/FOMmoduleList.h"
#include "tools/crc/CrcGalt.h"
#include "transport/TransportTypes.h"

namespace zorv::crc {

// Join flag word bits.
constexpr std::uint32_t kJoin2010 = 0x100;
constexpr std::uint32_t kJoinHeartbeats = 0x200;
// Federate-information requests kept per member while unanswered.
constexpr std::size_t kInfoAskedKept = 64;
// Resign actions: 0 .. 5; NO_ACTION is the last.
constexpr std::uint32_t kNoAction = 5;
// Directive word of 14: bit 31 the auto-provide switch.
constexpr std::uint32_t kAutoProvideBit = 0x80000000u;

// What one member publishes and subscribes, as its declaration messages told; plain values, so
// that a copy of the federation's tables is a snapshot.
struct Declarations {
  // Object class -> published attributes.
  std::map<std::uint32_t, std::set<std::uint32_t>> publishedAttributes;
  // Object class -> subscribed attribute -> active.
  std::map<std::uint32_t, std::map<std::uint32_t, bool>> subscribedAttributes;
  std::set<std::uint32_t> publishedInteractions;
  // Interaction class -> active.
  std::map<std::uint32_t, bool> subscribedInteractions;
  // The object class relevance advisory switch (from the FDD at join, then 137 / 139).
  bool relevanceAdvisory = false;
  // Classes told to start registration (58) and not told to stop since.
  std::set<std::uint32_t> registrationAdvised;
  // Object class it publishes -> other member -> the attributes (with their active flags) it
  // was last told that member receives of the instances it registers (70 of crc's class form).
  std::map<std::uint32_t, std::map<unsigned, std::map<std::uint32_t, bool>>> subscribersTold;
};

struct Member {
  unsigned handle = 0;
  std::wstring name;
  std::wstring type;
  libtransport::sAbonentID_t abonent;
  std::uint32_t flags = 0;
  // The automatic resign directive applied when the member is lost.
  std::uint32_t directive = 1;
  Declarations declarations;
  TimeState time;
  // Requests for its federate information (180) crc sent to its abonent and not answered (181)
  // yet, oldest first: each with its tag, which the answer carries back, and the GALTs sent to
  // the member since it was sent, which the member holds from its answer on. At most
  // kInfoAskedKept; a request given up on stays, so that its late answer counts for it alone.
  struct InfoAsked {
    std::uint32_t tag = 0;
    GaltWindow since;
  };
  std::deque<InfoAsked> infoAsked;
  // While its regulation is pending: the other members whose answer it waits for, each with the
  // tag of the request it waits to be answered, when it asked, and when it stops waiting
  // (unless a member it waits for still talks: then it looks again at regulationLook).
  std::map<unsigned, std::uint32_t> regulationAwaits;
  std::chrono::steady_clock::time_point regulationAsked;
  std::chrono::steady_clock::time_point regulationDue;
  std::chrono::steady_clock::time_point regulationLook;
  // It kept talking through a whole wait without answering (a library that does not answer, or
  // an answer lost): until it answers a request, no regulation waits past the short wait for it.
  bool infoWithheld = false;
  bool is2010() const { return (flags & kJoin2010) != 0; }
};

struct SyncPoint {
  std::vector<unsigned char> tag;
  // Registered without a set: federates joining before it completes are included.
  bool wholeFederation = false;
  // Set member -> -1 not yet achieved, 0 achieved unsuccessfully, 1 achieved.
  std::map<unsigned, int> set;
};

// A transfer of one attribute under way (CrcOwnership.cpp).
struct AttributeTransfer {
  // Members that asked for the attribute (104) and wait for it, in the order they asked, with
  // the tag of their request.
  std::vector<std::pair<unsigned, std::vector<unsigned char>>> acquirers;
  // The owner divests with negotiation (97) and waits for a new owner.
  bool divesting = false;
  // The acquirer the owner was asked to confirm the divestiture to (99); 0 when none.
  unsigned confirmFor = 0;
  // A release request (107) is out to the owner.
  bool releaseRequested = false;
  bool idle() const { return acquirers.empty() && !divesting && confirmFor == 0 && !releaseRequested; }
};

// One object instance as crc keeps it. Plain values, so that a copy of the federation's tables
// is a snapshot.
struct ObjectRecord {
  std::uint32_t handle = 0;
  std::uint32_t registeredClass = 0;
  // Empty when registered without a name.
  std::wstring name;
  unsigned registrant = 0;
  // Attribute -> owning federate; an attribute absent here is unowned. The privilege to
  // delete is the attribute HLAprivilegeToDeleteObject (handle 1) like any other.
  std::map<std::uint32_t, unsigned> owners;
  // Federate -> the class it knows the object as (the registrant: the registered class).
  std::map<unsigned, std::uint32_t> knowers;
  // Attribute -> the transfer under way; absent when none.
  std::map<std::uint32_t, AttributeTransfer> transfers;
};

// An object removed by a time-stamp-ordered deletion, kept under its retraction handle so that
// a retraction can bring it back.
struct RetractableDeletion {
  ObjectRecord object;
  unsigned deleter = 0;
  // The federates that were sent its removal.
  std::vector<unsigned> told;
};

struct Federation {
  Federation() = default;
  Federation(const Federation&) = delete;
  Federation& operator=(const Federation&) = delete;

  unsigned handle = 0;
  std::wstring name;
  std::wstring timeName;
  // Makes and decodes the federation's times; null when its time name has no factory.
  std::shared_ptr<rti1516e::LogicalTimeFactory> timeFactory;
  // The serialised federation FDD sent in every 14.
  std::vector<unsigned char> fdd;
  bool is2010 = true;
  // The FDD as a fragment declaring every part, into which joiners' modules merge.
  std::unique_ptr<FDDfragment> model;
  // The modules of create and of joins (keys, and texts when the LRCs send them).
  std::unique_ptr<FOMmoduleList> modules;
  // Initial values for joiners, from the FDD's switches.
  std::uint32_t directive = 1;
  bool autoProvide = false;
  unsigned nextFederate = 2;
  std::map<unsigned, Member> members;
  // MOM: owner federate -> the members its HLAfederate instance was discovered to.
  std::map<unsigned, std::set<unsigned>> momKnowers;
  // MOM: members answered with 14 whose address is not yet in the address map. Their
  // HLAfederate instance is told to nobody until it is: a subscriber's 140 sent to them
  // before would be lost for good.
  std::set<unsigned> momAwaiting;
  std::map<std::wstring, SyncPoint> syncPoints;
  // Object instances by handle; their names in use by handle.
  std::map<std::uint32_t, ObjectRecord> objects;
  std::map<std::wstring, std::uint32_t> objectNames;
  // Reserved names -> the member holding the reservation.
  std::map<std::wstring, unsigned> reservations;
  // Time-stamp-ordered deletions by retraction handle, oldest first in deletionOrder.
  std::map<std::uint64_t, RetractableDeletion> retractable;
  std::deque<std::uint64_t> deletionOrder;
  // Set by the save and restore group; joins are refused meanwhile.
  bool saving = false;
  bool restoring = false;
  // Counts the time messages (and joins and leaves) that changed what crc knows.
  std::uint64_t timeEvents = 0;
  // A round of next events: regulating members waiting in next-message requests that hold each
  // other's GALT are asked (180) where their next messages lie; from the answers and the send
  // bounds of every regulating member when they were asked, crc finds how early each may send.
  struct NextEvents {
    std::uint64_t events = 0;
    std::chrono::steady_clock::time_point due;
    // Member -> the tag of the request it is to answer.
    std::map<unsigned, std::uint32_t> awaits;
    // Every regulating member's send bound when asked.
    std::map<unsigned, Bound> bounds;
    // The asked members' waiting requests when asked, and what their answers tell: the earliest
    // time they may be granted (their request's time, or an earlier message they hold).
    struct Waiting {
      TimeAdvanceRequestType kind = TA_NONE;
      TimeValue requested;
      TimeValue next;
      bool answered = false;
      // Its requestSerial when asked.
      std::uint64_t serial = 0;
    };
    std::map<unsigned, Waiting> waiting;
  };
  std::unique_ptr<NextEvents> nextEvents;
  // timeEvents when the last round began: a new one waits for something new.
  std::uint64_t nextEventsAfter = 0;
  bool nextEventsTried = false;
};

using Clock = std::chrono::steady_clock;

// A create between its 6 and its 7.
struct PendingCreate {
  libtransport::sAbonentID_t abonent;
  std::wstring name;
  std::wstring timeName;
  std::unique_ptr<FOMmoduleList> modules;
  Clock::time_point since;
};

// A create that arrived while another abonent's create of the same name was under way: its
// answer waits, with the request's tag, for the end of that create.
struct WaitingCreate {
  PendingCreate create;
  std::uint32_t requestTag = 0;
};

// A join between its 13 and its 14 while fragments are asked for.
struct PendingJoin {
  libtransport::sAbonentID_t abonent;
  std::wstring federation;
  std::wstring federateType;
  std::wstring federateName;
  std::uint32_t flags = 0;
  // The additional modules' keys; none without modules (and for the 2000 interface).
  std::unique_ptr<FOMmoduleList> keys;
  // Indices still to ask for, in order; the one asked last.
  std::vector<unsigned> toAsk;
  unsigned asked = 0;
  // Fragments received, in the order asked: (index, bytes).
  std::vector<std::pair<unsigned, std::vector<unsigned char>>> fragments;
  Clock::time_point since;
};

}  // namespace zorv::crc
