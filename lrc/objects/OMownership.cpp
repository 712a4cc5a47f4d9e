// Ownership of attributes: the nine transfer services of the federate, the checks that
// resignation and unpublication run, the changes the MOM agent makes, the CRC's notices with
// their answers, and the ownership callbacks. The CRC decides every transfer; this side keeps
// the state of each attribute (owned, acquiring, divesting...) and refuses what that state does
// not allow before anything is changed or sent.
#include <RTI/Exception.h>

#include "fdd/FDDmanager.h"
#include "hla/types/HandleFriends.h"
#include "hla/types/PrintArg.h"
#include "lrc/core/ApiExceptions.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/ddm/DDM.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/OMmgrLRC.h"
#include "lrc/objects/ObjectClassPublication.h"
#include "lrc/objects/ObjectClassSubscriptionLRC.h"
#include "messages/MsgRawData.h"
#include "messages/RTImessageFactory.h"
#include "runtime/Logger.h"
#include "runtime/Utilities.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {

using AI = AttributeInstance;
// The privilege to delete travels through the services as an attribute id, yet its state is kept
// with the object and not in an attribute record. That is why it is singled out in so many tests
// below.
constexpr std::uint32_t kPrivilege = FDDmanager::attributePrivToDeleteId;

std::uint32_t idOf(const hlaapi::AttributeHandle& h) { return hlaapi::AttributeHandleFriend::getId(h); }

// The state word that holds the attribute's ownership flags: the object's for the privilege
// to delete, else the record's (0 without one).
std::uint32_t ownershipState(ObjectInstanceLRC& record, const FDDmanager& fdd, std::uint32_t attribute) {
  // The caller tests AttributeInstance flags on the returned word whichever source it came from,
  // so the ownership bits of the object's state must match those of an attribute's state.
  if (attribute == kPrivilege) return record.getState();
  const AttributeInstance* a = record.getAttributeInstance(fdd, attribute);
  return a ? a->getState() : 0;
}

// Resign actions.
constexpr unsigned kUnconditionallyDivest = 0, kDeleteObjects = 1, kCancelPending = 2, kDeleteThenDivest = 3,
                   kNoAction = 5;

}  // namespace

// ---- checks shared by the services ----

void OMmgrLRC::checkInClass(ObjectInstanceLRC& record, std::uint32_t object, std::uint32_t attribute) const {
  // Membership is judged by the class under which this federate knows the object. The privilege to
  // delete is exempt from the lookup.
  if (attribute != kPrivilege && !fdd().isAttributeInClass(record.getKnownClass(), attribute))
    throw hlaapi::AttributeNotDefined(m_lrc->text(ltxt::OBJECT_ATTRIBUTE_NOT_DEFINED, object, attribute));
}

void OMmgrLRC::checkOwned(ObjectInstanceLRC& record, std::uint32_t object, std::uint32_t attribute) const {
  if (!record.isAttributeOwned(fdd(), attribute))
    throw hlaapi::AttributeNotOwned(m_lrc->text(ltxt::ATTRIBUTE_NOT_OWNED, attribute, object));
}

// Makes one attribute unowned and collects the update region set it was tied to. The pointer
// starts as null, so an attribute without regions adds nothing, and a region set shared by several
// attributes is collected once.
void OMmgrLRC::release(ObjectInstanceLRC& record, std::uint32_t attribute, std::set<UpdateRegionSet*>& sets) {
  UpdateRegionSet* set = nullptr;
  if (record.setAttributeUnowned(fdd(), attribute, set) && set) sets.insert(set);
}

void OMmgrLRC::followReleasedRegionSets(std::set<UpdateRegionSet*>& sets, Messages& out) {
  // Data distribution management takes the released attributes out of these sets and tells
  // their subscribers; without it no attribute carries an update region set.
  if (DDM* ddm = m_stack->ddm()) {
    // The sets are recalculated first, since the announcements must describe them without the
    // released attributes. The recalculation can take sets out of the collection, hence the test
    // for empty that follows.
    ddm->recalcUpdateRegionSetAttributes(sets);
    Messages announcements;
    if (!sets.empty()) ddm->prepareUpdateRegSetDistribution(sets, announcements);
    for (auto& m : announcements) out.push_back(std::move(m));
  }
  // Cleared with or without DDM, so the caller keeps no set pointers to use after the lock is
  // gone.
  sets.clear();
}

bool OMmgrLRC::sendOwnershipMessage(unsigned type, const Ids& ids, const hlaapi::VariableLengthData* tag) {
  // A missing tag and an empty one look the same in the message: length 0 and no data.
  const unsigned length = tag ? static_cast<unsigned>(tag->size()) : 0;
  MsgRawData message(static_cast<MsgRawData::MessageType>(type), ids, length, length ? tag->data() : nullptr);
  return sendToCRC(message);
}

// The common course of the nine services. Under one lock each attribute is tested first, and only
// when all have passed are the changes made; the messages go out after the lock is released. The
// check throws to refuse the whole call, returns false to leave an attribute out silently, and
// returns true to have it changed and sent. With always set, the message is sent even when no
// attribute is left in it. A caller that passes emptied gets that set cleared before the checks
// run.
template <typename Check, typename Change>
void OMmgrLRC::transfer(unsigned type, std::uint32_t object, const hlaapi::AttributeHandleSet& attributes,
                        const hlaapi::VariableLengthData* tag, bool acquisition, bool always, Check check,
                        Change change, hlaapi::AttributeHandleSet* emptied) {
  // The object handle stands first and the attributes follow, which is the layout of the message.
  // Loops over the attributes therefore start at 1.
  Ids ids{object};
  Messages regionMessages;
  {
    auto lock = lockMember();
    ObjectInstanceLRC& record = knownObject(object);
    // Cleared after the object has been looked up, so the caller's set keeps its contents if that
    // lookup throws.
    if (emptied) emptied->clear();
    const ObjectClassPublication* publication = nullptr;
    // Acquiring an attribute requires that the federate publishes the object's class. For the
    // other services publication stays null, which also turns off the test for each attribute
    // below.
    if (acquisition) {
      DMmgrLRC* declarations = m_stack->declarationManager();
      publication = declarations ? declarations->findObjectClassPublication(record.getKnownClass()) : nullptr;
      if (!publication)
        throw hlaapi::ObjectClassNotPublished(m_lrc->text(ltxt::OBJECT_CLASS_NOT_PUBLISHED, record.getKnownClass()));
    }
    for (const auto& handle : attributes) {
      const std::uint32_t a = idOf(handle);
      // Comes before the publication test, so an attribute that the class lacks is reported as
      // undefined and not as unpublished.
      checkInClass(record, object, a);
      if (publication && !publication->isPublished(a))
        throw hlaapi::AttributeNotPublished(m_lrc->text(ltxt::ATTRIBUTE_NOT_PUBLISHED, record.getKnownClass(), a));
      if (check(record, a)) ids.push_back(a);
    }
    // A size of 1 means that only the object handle is in the list. A request to acquire three
    // attributes that are all being acquired already ends here, with no message.
    if (ids.size() == 1 && !always) return;
    std::set<UpdateRegionSet*> sets;
    // Runs only after the loop above has accepted every attribute. Merging the two loops would
    // leave earlier attributes changed when a later one is refused.
    for (std::size_t i = 1; i < ids.size(); ++i) change(record, ids[i], sets);
    if (!sets.empty()) followReleasedRegionSets(sets, regionMessages);
  }
  // The region messages go before the ownership message. A failure among them does not keep the
  // ownership message from being tried, and the exception comes after both attempts.
  bool ok = sendAllLogged(regionMessages);
  if (!sendOwnershipMessage(type, ids, tag)) ok = false;
  if (!ok) throwInternal();
}

// ---- services ----

void OMmgrLRC::unconditionalAttributeOwnershipDivestiture(std::uint32_t object,
                                                          const hlaapi::AttributeHandleSet& attributes) {
  // Ownership ends locally at once, without waiting for an answer. An empty attribute set passes
  // the checks and still sends a message with the object alone.
  transfer(
      MsgRawData::TYPE_96, object, attributes, nullptr, false, true,
      [&](ObjectInstanceLRC& r, std::uint32_t a) {
        checkOwned(r, object, a);
        return true;
      },
      [&](ObjectInstanceLRC& r, std::uint32_t a, std::set<UpdateRegionSet*>& sets) { release(r, a, sets); });
}

void OMmgrLRC::negotiatedAttributeOwnershipDivestiture(std::uint32_t object,
                                                       const hlaapi::AttributeHandleSet& attributes,
                                                       const hlaapi::VariableLengthData& tag) {
  // The federate stays the owner here: the attributes are only marked as waiting for a new owner.
  // Their ownership ends in a later step, such as confirmDivestiture.
  transfer(
      MsgRawData::TYPE_97, object, attributes, &tag, false, true,
      [&](ObjectInstanceLRC& r, std::uint32_t a) {
        checkOwned(r, object, a);
        // A second negotiation for the same attribute is refused, and with it the whole call, so
        // none of the others named in it starts to divest.
        if (r.isAttributeDivesting(fdd(), a))
          throw hlaapi::AttributeAlreadyBeingDivested(m_lrc->text(ltxt::ATTRIBUTE_ALREADY_BEING_DIVESTED, a, object));
        return true;
      },
      [&](ObjectInstanceLRC& r, std::uint32_t a, std::set<UpdateRegionSet*>&) {
        r.setAttributeWaitingForNewOwner(fdd(), a);
      });
}

void OMmgrLRC::confirmDivestiture(std::uint32_t object, const hlaapi::AttributeHandleSet& attributes,
                                  const hlaapi::VariableLengthData& tag) {
  // Completes a negotiated divestiture: unlike the negotiation itself, it releases the attributes
  // together with their update regions.
  transfer(
      MsgRawData::TYPE_102, object, attributes, &tag, false, true,
      [&](ObjectInstanceLRC& r, std::uint32_t a) {
        checkOwned(r, object, a);
        // Three cases are told apart: a confirmation is requested and may go ahead; it was
        // requested but withdrawn, so no acquisition is pending; or it was not requested at all.
        if (r.isAttributeConfirmDivestitureRequested(fdd(), a)) return true;
        if (r.isAttributeConfirmDivestitureRequestCanceled(fdd(), a))
          throw hlaapi::NoAcquisitionPending(m_lrc->text(ltxt::NO_ACQUISITION_PENDING, a, object));
        throw hlaapi::AttributeDivestitureWasNotRequested(m_lrc->text(ltxt::DIVESTITURE_NOT_REQUESTED, a, object));
      },
      [&](ObjectInstanceLRC& r, std::uint32_t a, std::set<UpdateRegionSet*>& sets) { release(r, a, sets); });
}

void OMmgrLRC::attributeOwnershipAcquisition(std::uint32_t object, const hlaapi::AttributeHandleSet& attributes,
                                             const hlaapi::VariableLengthData& tag) {
  transfer(
      MsgRawData::TYPE_104, object, attributes, &tag, true, false,
      [&](ObjectInstanceLRC& r, std::uint32_t a) {
        if (r.isAttributeOwned(fdd(), a))
          throw hlaapi::FederateOwnsAttributes(m_lrc->text(ltxt::ATTRIBUTE_ALREADY_OWNED, a, object));
        // An attribute already being acquired is left out without an error, so repeating the call
        // sends only what is new. With 5 being acquired and 6 not, a call for both sends 6.
        return !r.isOwnershipAcquiring(fdd(), a);
      },
      [&](ObjectInstanceLRC& r, std::uint32_t a, std::set<UpdateRegionSet*>&) { r.setAttributeAcquiring(fdd(), a); });
}

void OMmgrLRC::attributeOwnershipAcquisitionIfAvailable(std::uint32_t object,
                                                        const hlaapi::AttributeHandleSet& attributes) {
  // Stricter than attributeOwnershipAcquisition about an attribute already being acquired, which
  // is an error here. Only an earlier call of this same kind is passed over silently.
  transfer(
      MsgRawData::TYPE_105, object, attributes, nullptr, true, false,
      [&](ObjectInstanceLRC& r, std::uint32_t a) {
        if (r.isAttributeOwned(fdd(), a))
          throw hlaapi::FederateOwnsAttributes(m_lrc->text(ltxt::ATTRIBUTE_ALREADY_OWNED, a, object));
        if (r.isOwnershipAcquiring(fdd(), a))
          throw hlaapi::AttributeAlreadyBeingAcquired(m_lrc->text(ltxt::ATTRIBUTE_ALREADY_BEING_ACQUIRED, a, object));
        return !r.isOwnershipWillingToAcqure(fdd(), a);
      },
      [&](ObjectInstanceLRC& r, std::uint32_t a, std::set<UpdateRegionSet*>&) {
        r.setAttributeWillingToAcqure(fdd(), a);
      });
}

void OMmgrLRC::attributeOwnershipReleaseDenied(std::uint32_t object, const hlaapi::AttributeHandleSet& attributes) {
  // Only tells the CRC. The attributes must be owned, but no local state changes.
  transfer(
      MsgRawData::TYPE_110, object, attributes, nullptr, false, true,
      [&](ObjectInstanceLRC& r, std::uint32_t a) {
        checkOwned(r, object, a);
        return true;
      },
      // The release request stays: a later divestiture if wanted may still answer it.
      [](ObjectInstanceLRC&, std::uint32_t, std::set<UpdateRegionSet*>&) {});
}

void OMmgrLRC::attributeOwnershipDivestitureIfWanted(std::uint32_t object,
                                                     const hlaapi::AttributeHandleSet& attributes,
                                                     hlaapi::AttributeHandleSet& divested) {
  // Owned attributes that nobody asked for are skipped, not refused. With 5, 6 and 7 owned and a
  // release requested for 6 alone, the message names 6 and divested returns 6. If none was
  // requested, divested comes back empty and nothing is sent.
  transfer(
      MsgRawData::TYPE_111, object, attributes, nullptr, false, false,
      [&](ObjectInstanceLRC& r, std::uint32_t a) {
        checkOwned(r, object, a);
        if (!r.isAttributeReleaseRequested(fdd(), a)) return false;
        // Kept when a later attribute is refused, although nothing was divested then.
        divested.insert(hlaapi::AttributeHandleFriend::create(a));
        return true;
      },
      [&](ObjectInstanceLRC& r, std::uint32_t a, std::set<UpdateRegionSet*>& sets) { release(r, a, sets); },
      &divested);
}

void OMmgrLRC::cancelNegotiatedAttributeOwnershipDivestiture(std::uint32_t object,
                                                             const hlaapi::AttributeHandleSet& attributes) {
  // The attributes stay owned throughout; only the mark of a running divestiture is taken back. An
  // attribute that is owned but not divesting refuses the whole call.
  transfer(
      MsgRawData::TYPE_112, object, attributes, nullptr, false, true,
      [&](ObjectInstanceLRC& r, std::uint32_t a) {
        checkOwned(r, object, a);
        if (!r.isAttributeDivesting(fdd(), a))
          throw hlaapi::AttributeDivestitureWasNotRequested(
              m_lrc->text(ltxt::DIVESTITURE_NOT_REQUESTED_TO_CANCEL, a, object));
        return true;
      },
      [&](ObjectInstanceLRC& r, std::uint32_t a, std::set<UpdateRegionSet*>&) { r.cancelAttributeDivesting(fdd(), a); });
}

void OMmgrLRC::cancelAttributeOwnershipAcquisition(std::uint32_t object,
                                                   const hlaapi::AttributeHandleSet& attributes) {
  // Only asks for the cancellation, since the CRC may have granted the attribute already. The
  // attribute is marked as trying to cancel, and confirmAttributeOwnershipAcquisitionCancelation
  // ends the acquisition when the CRC agrees.
  transfer(
      MsgRawData::TYPE_113, object, attributes, nullptr, false, false,
      [&](ObjectInstanceLRC& r, std::uint32_t a) {
        if (r.isAttributeOwned(fdd(), a))
          throw hlaapi::AttributeAlreadyOwned(m_lrc->text(ltxt::ATTRIBUTE_ALREADY_OWNED, a, object));
        if (!r.isOwnershipAcquiring(fdd(), a))
          throw hlaapi::AttributeAcquisitionWasNotRequested(m_lrc->text(ltxt::ACQUISITION_NOT_REQUESTED, a, object));
        // A cancellation already under way is not sent twice.
        return !r.isTryingToCancelAcquisition(fdd(), a);
      },
      [&](ObjectInstanceLRC& r, std::uint32_t a, std::set<UpdateRegionSet*>&) {
        r.setAttributeTryingToCancelAcquiring(fdd(), a);
      });
}

// ---- resignation and unpublication ----

void OMmgrLRC::divestOwnershipLRC(unsigned action) {
  // Despite its name this overload divests nothing: it returns when resigning with the action is
  // allowed and throws when it is not. Action 4 passes this test although it has no constant, and
  // none of the refusals below applies to it.
  if (action > kNoAction) exceptions::invalidResignAction(m_lrc->text(ltxt::INVALID_RESIGN_ACTION, action));
  if (!m_objects || !m_lrc->fdd()) return;
  // The two flags split the actions: kCancelPending minds only what is owned, the divesting and
  // deleting actions mind pending acquisitions, and kNoAction minds both.
  const bool pendingRefused =
      action == kUnconditionallyDivest || action == kDeleteObjects || action == kDeleteThenDivest || action == kNoAction;
  const bool ownedRefused = action == kCancelPending || action == kNoAction;
  std::uint32_t cursor = 0;
  // The cursor is moved along by getNextObject and holds the handle of the current object, which
  // is why the exception texts use it. The first object that objects ends the walk.
  while (ObjectInstanceLRC* record = m_objects->getNextObject(cursor, true)) {
    if (pendingRefused && record->isOwnershipAcquisitionPending())
      throw hlaapi::OwnershipAcquisitionPending(m_lrc->text(ltxt::RESIGN_ACQUISITION_PENDING, cursor));
    // Read from the object's state, because the privilege is not among the attribute records;
    // doesOwnAttributes is therefore asked as well.
    const bool privilege = (record->getState() & ObjectInstanceLRC::kPrivilegeToDelete) != 0;
    if (ownedRefused && (privilege || record->doesOwnAttributes()))
      throw hlaapi::FederateOwnsAttributes(m_lrc->text(ltxt::RESIGN_OWNS_ATTRIBUTES, cursor));
    // Only an object whose privilege to delete is held can be deleted. Attributes owned on another
    // object would be left over after kDeleteObjects, so the resignation is refused.
    if (action == kDeleteObjects && !privilege && record->doesOwnAttributes())
      throw hlaapi::FederateOwnsAttributes(m_lrc->text(ltxt::RESIGN_OWNS_UNDELETABLE, cursor));
  }
}

// Asks about all objects known under one class. A null list means whatever attribute is pending,
// while an empty list matches nothing and gives false.
bool OMmgrLRC::isOwnershipAcquisitionPending(std::uint32_t objectClass, const std::vector<std::uint32_t>* attributes) {
  if (!m_objects || !m_lrc->fdd()) return false;
  std::uint32_t cursor = 0;
  // Each object is examined until one with a pending acquisition is found; the first hit decides.
  while (ObjectInstanceLRC* record = m_objects->getNextObjectWithKnownClass(objectClass, cursor, true)) {
    if (!attributes) {
      if (record->isOwnershipAcquisitionPending()) return true;
      continue;
    }
    for (std::uint32_t a : *attributes)
      if (record->isOwnershipAcquisitionPending(fdd(), a)) return true;
  }
  return false;
}

void OMmgrLRC::divestOwnershipLRC(std::uint32_t objectClass, const std::vector<std::uint32_t>* attributes,
                                  std::set<UpdateRegionSet*>& collected) {
  // Here ownership really is given up, but only locally: nothing is sent. The region sets touched
  // are added to collected for the caller, and a null list means all attributes of each object.
  if (!m_objects || !m_lrc->fdd()) return;
  std::uint32_t cursor = 0;
  while (ObjectInstanceLRC* record = m_objects->getNextObjectWithKnownClass(objectClass, cursor, true)) {
    // The privilege to delete goes where this federate holds it, whoever registered the object:
    // the CRC releases it there too. Released where it is not held, it would forget the holder.
    const bool held = (record->getState() & ObjectInstanceLRC::kPrivilegeToDelete) != 0;
    if (attributes) {
      for (std::uint32_t a : *attributes) {
        if (a == kPrivilege && !held) continue;
        release(*record, a, collected);
      }
    } else {
      if (held) release(*record, kPrivilege, collected);
      record->removeAllOwnedAttributes(collected);
    }
  }
  // The released attributes leave their sets; the caller tells the subscribers of the sets that
  // remain.
  if (DDM* ddm = m_stack->ddm(); ddm && !collected.empty()) ddm->recalcUpdateRegionSetAttributes(collected);
}

// ---- the MOM agent's changes ----

void OMmgrLRC::OwnershipIsSetByMOM(std::uint32_t object, std::uint32_t attribute) {
  // Changes only the local record. No message goes to the CRC and no callback is queued, and an
  // unknown object is ignored.
  std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
  if (!joinedWithTable()) return;
  ObjectInstanceLRC* record = m_objects->getObject(object);
  if (!record) return;
  record->setAttributeOwned(fdd(), attribute);
  // The holder of the privilege is stored apart from the ownership flag, so both have to be set
  // together.
  if (attribute == kPrivilege) record->setPrivilegeToDeleteOwner(m_lrc->federateHandle());
}

void OMmgrLRC::OwnershipIsTakenAwayByMOM(std::uint32_t object, std::uint32_t attribute) {
  Messages regionMessages;
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    if (!joinedWithTable()) return;
    ObjectInstanceLRC* record = m_objects->getObject(object);
    if (!record) return;
    // The region sets are followed up while the lock is still held, but the resulting messages
    // leave only after it is released.
    std::set<UpdateRegionSet*> sets;
    release(*record, attribute, sets);
    if (!sets.empty()) followReleasedRegionSets(sets, regionMessages);
  }
  // The result is not used, since the change stands whether or not the subscribers could be told.
  sendAllLogged(regionMessages);
}

// ---- notices ----

template <typename Rule>
bool OMmgrLRC::noticeFrame(MsgRawData& message, const char* source, Ids& passed, Rule rule) {
  // The frame shared by most notices: it checks the message, locks, finds the object and lets the
  // rule pick the attributes. The rule runs with the state mutex held, so it must not take that
  // lock again; callers queue and send only after the return. False means that the notice is
  // finished, true that passed holds the object and the attributes accepted.
  if (!checkIntegers(message, 1, source)) return false;
  const Ids v = integersOf(message);
  const std::uint32_t object = v[0];
  std::unique_lock<std::mutex> lock(m_lrc->stateMutex());
  if (!joinedWithTable()) return false;
  ObjectInstanceLRC* record = m_objects->getObject(object);
  if (!record) {
    // Unlocked by hand so that the warning is written without holding the state mutex.
    lock.unlock();
    m_logger->logMessage(source, Logger::SEVERITY_WARNING, m_strings, ltxt::OBJECT_NOT_KNOWN, object);
    return false;
  }
  // The object handle goes in before the rule appends its attributes, so a size of 1 afterwards
  // means that none was accepted.
  passed.assign(1, object);
  if (!rule(*record, v, passed)) return false;
  return true;
}

// Gives the federate only the attributes that the rule accepted. If all were accepted the notice
// itself is queued; if some were, a shortened copy; if none, nothing. For a notice with object, 5,
// 6 and 7 of which 5 and 7 pass, the sizes are 3 and 4, so a copy is made. Comparing sizes is
// enough because a rule adds each attribute at most once for each time it is named.
void OMmgrLRC::filterAndQueue(std::unique_ptr<RTImessage> notice, const Ids& passed, bool keepTag) {
  auto& message = static_cast<MsgRawData&>(*notice);
  if (passed.size() <= 1) return;
  if (passed.size() == message.getIntCount()) {
    queueCallback(std::move(notice));
    return;
  }
  // Concerns only the copy. A notice queued whole keeps its data whatever keepTag says, so
  // callbacks without a tag must ignore it themselves.
  const unsigned length = keepTag ? message.getDataLength() : 0;
  auto copy = std::make_unique<MsgRawData>(static_cast<MsgRawData::MessageType>(message.getType()), passed, length,
                                           length ? message.getData() : nullptr);
  // The copy may reach the federate when the notice could.
  if (!(message.getFlags() & RTImessage::FLAG_HOLD_IN_SAVING)) copy->enableDeliveryInSaving();
  if (!(message.getFlags() & RTImessage::FLAG_HOLD_IN_RESTORING)) copy->enableDeliveryInRestoring();
  queueCallback(std::move(copy));
}

void OMmgrLRC::answerCRC(unsigned type, const Ids& passed) {
  // No answer is sent when only the object handle is left. The state was changed before this call
  // and the lock is released, so the answer tells of a finished change.
  if (passed.size() <= 1) return;
  MsgRawData answer(static_cast<MsgRawData::MessageType>(type), passed, 0, nullptr);
  // The CRC sees the state in the next message it gets; a lost answer is not retried.
  sendToCRC(answer);
}

namespace {

// Attributes a notice may name on this object: the privilege to delete, or one with a record.
bool namesAttribute(ObjectInstanceLRC& record, const FDDmanager& fdd, std::uint32_t attribute) {
  return attribute == kPrivilege || record.getAttributeInstance(fdd, attribute) != nullptr;
}

}  // namespace

void OMmgrLRC::acceptAttributeOwnership(std::unique_ptr<RTImessage> notice) {
  Ids passed;
  SubscriberAdvice advice;
  if (!noticeFrame(static_cast<MsgRawData&>(*notice), "OMmgrLRC.acceptAttributeOwnership", passed,
                   [&](ObjectInstanceLRC& r, const Ids& v, Ids& out) {
                     const std::uint32_t self = m_lrc->federateHandle();
                     for (std::size_t i = 1; i < v.size(); ++i) {
                       // An attribute without a record is left out, and the federate then gets a
                       // shortened copy of the notice.
                       if (!namesAttribute(r, fdd(), v[i])) continue;
                       r.setAttributeOwned(fdd(), v[i]);
                       if (v[i] == kPrivilege) r.setPrivilegeToDeleteOwner(self);
                       // Owned now: the subscribers announced meanwhile become its addressees
                       // before the federate hears of the acquisition.
                       applyHeldSubscribers(r, v[0], v[i], advice);
                       out.push_back(v[i]);
                     }
                     return true;
                   }))
    return;
  // Taken from passed because the notice is moved away in the next statement.
  const std::uint32_t object = passed.empty() ? 0 : passed[0];
  filterAndQueue(std::move(notice), passed, true);
  // The advisories gathered under the lock are queued after the acquisition notice, so the
  // federate learns that it owns the attributes before it is told about their updates.
  queueAdvisories(object, advice.turnOff, advice.turnOn, &advice.provide);
}

void OMmgrLRC::denyAttributeOwnership(std::unique_ptr<RTImessage> notice) {
  Ids passed;
  if (!noticeFrame(static_cast<MsgRawData&>(*notice), "OMmgrLRC.denyAttributeOwnership", passed,
                   [&](ObjectInstanceLRC& r, const Ids& v, Ids& out) {
                     for (std::size_t i = 1; i < v.size(); ++i) {
                       if (!namesAttribute(r, fdd(), v[i])) continue;
                       // Ends the acquisition locally. The subscribers held back for the time
                       // after the acquisition are dropped with it, as this federate will not
                       // serve them.
                       r.cancelAttributeAcquisitionPending(fdd(), v[i]);
                       dropHeldSubscribers(v[0], v[i]);
                       out.push_back(v[i]);
                     }
                     return true;
                   }))
    return;
  filterAndQueue(std::move(notice), passed, false);
}

void OMmgrLRC::requestAttributeOwnershipAssumption(std::unique_ptr<RTImessage> notice) {
  static const char* const kSource = "OMmgrLRC.requestAttributeOwnershipAssumption";
  Ids passed;
  // Carried out of the rule so that the warning can be written after noticeFrame has released the
  // lock.
  std::uint32_t unpublished = 0;
  bool noPublication = false;
  if (!noticeFrame(static_cast<MsgRawData&>(*notice), kSource, passed,
                   [&](ObjectInstanceLRC& r, const Ids& v, Ids& out) {
                     DMmgrLRC* declarations = m_stack->declarationManager();
                     const ObjectClassPublication* publication =
                         declarations ? declarations->findObjectClassPublication(r.getKnownClass()) : nullptr;
                     // An offer for a class that is not published is dropped. The flag separates
                     // this case from the other failures of noticeFrame, which must not produce
                     // this warning.
                     if (!publication) {
                       noPublication = true;
                       unpublished = r.getKnownClass();
                       return false;
                     }
                     for (std::size_t i = 1; i < v.size(); ++i) {
                       const std::uint32_t a = v[i];
                       // Unpublished attributes are removed one by one, so an offer of 5 and 6
                       // with only 5 published still reaches the federate with 5.
                       if (!namesAttribute(r, fdd(), a) || !publication->isPublished(a)) continue;
                       // An attribute that the federate owns or is already acquiring is not
                       // offered to it.
                       if (ownershipState(r, fdd(), a) & (AI::kOwned | AI::kAcquisitionPending)) continue;
                       out.push_back(a);
                     }
                     return true;
                   })) {
    if (noPublication)
      m_logger->logMessage(kSource, Logger::SEVERITY_WARNING, m_strings, ltxt::OBJECT_CLASS_NOT_PUBLISHED, unpublished);
    return;
  }
  filterAndQueue(std::move(notice), passed, true);
}

void OMmgrLRC::requestDivestitureConfirmation(std::unique_ptr<RTImessage> notice) {
  Ids passed;
  if (!noticeFrame(static_cast<MsgRawData&>(*notice), "OMmgrLRC.requestDivestitureConfirmation", passed,
                   [&](ObjectInstanceLRC& r, const Ids& v, Ids& out) {
                     // The setter's result decides: only attributes whose state accepted the
                     // request are passed to the federate. Repeating the state test outside the
                     // record could let the two disagree.
                     for (std::size_t i = 1; i < v.size(); ++i)
                       if (namesAttribute(r, fdd(), v[i]) && r.setAttributeCompetingDivestiture(fdd(), v[i]))
                         out.push_back(v[i]);
                     return true;
                   }))
    return;
  filterAndQueue(std::move(notice), passed, false);
}

void OMmgrLRC::cancelCompleteDivestiture(std::unique_ptr<RTImessage> notice) {
  Ids passed;
  // The withdrawal is settled between this side and the CRC: the attributes whose request was
  // really taken back are returned in the answer, and no callback is queued.
  if (!noticeFrame(static_cast<MsgRawData&>(*notice), "OMmgrLRC.cancelCompleteDivestiture", passed,
                   [&](ObjectInstanceLRC& r, const Ids& v, Ids& out) {
                     for (std::size_t i = 1; i < v.size(); ++i)
                       if (namesAttribute(r, fdd(), v[i]) && r.cancelAttributeCompetingDivestiture(fdd(), v[i]))
                         out.push_back(v[i]);
                     return true;
                   }))
    return;
  answerCRC(MsgRawData::TYPE_101, passed);
}

void OMmgrLRC::requestAttributeOwnershipRelease(std::unique_ptr<RTImessage> notice) {
  Ids passed;
  if (!noticeFrame(static_cast<MsgRawData&>(*notice), "OMmgrLRC.requestAttributeOwnershipRelease", passed,
                   [&](ObjectInstanceLRC& r, const Ids& v, Ids& out) {
                     // An attribute reaches the federate only if its record accepted the release
                     // request, which attributeOwnershipDivestitureIfWanted looks for later. The
                     // notice keeps its tag, since the federate receives it.
                     for (std::size_t i = 1; i < v.size(); ++i)
                       if (namesAttribute(r, fdd(), v[i]) && r.setAttributeReleaseRequested(fdd(), v[i]))
                         out.push_back(v[i]);
                     return true;
                   }))
    return;
  filterAndQueue(std::move(notice), passed, true);
}

void OMmgrLRC::cancelRequestAttributeOwnershipRelease(std::unique_ptr<RTImessage> notice) {
  Ids passed;
  // The counterpart of the release request. As with a withdrawn divestiture, the federate gets no
  // callback and the CRC is told which attributes were affected.
  if (!noticeFrame(static_cast<MsgRawData&>(*notice), "OMmgrLRC.cancelRequestAttributeOwnershipRelease", passed,
                   [&](ObjectInstanceLRC& r, const Ids& v, Ids& out) {
                     for (std::size_t i = 1; i < v.size(); ++i)
                       if (namesAttribute(r, fdd(), v[i]) && r.cancelAttributeReleaseRequested(fdd(), v[i]))
                         out.push_back(v[i]);
                     return true;
                   }))
    return;
  answerCRC(MsgRawData::TYPE_109, passed);
}

void OMmgrLRC::confirmAttributeOwnershipAcquisitionCancelation(std::unique_ptr<RTImessage> notice) {
  Ids passed;
  if (!noticeFrame(static_cast<MsgRawData&>(*notice), "OMmgrLRC.confirmAttributeOwnershipAcquisitionCancelation",
                   passed, [&](ObjectInstanceLRC& r, const Ids& v, Ids& out) {
                     for (std::size_t i = 1; i < v.size(); ++i) {
                       // The confirmation counts only for an attribute still trying to cancel. One
                       // that is no longer in that state is skipped, so its state is not
                       // disturbed.
                       if (!namesAttribute(r, fdd(), v[i]) || !r.isTryingToCancelAcquisition(fdd(), v[i])) continue;
                       r.cancelAttributeAcquisitionPending(fdd(), v[i]);
                       dropHeldSubscribers(v[0], v[i]);
                       out.push_back(v[i]);
                     }
                     return true;
                   }))
    return;
  filterAndQueue(std::move(notice), passed, false);
}

// Handles a change of owner on an attribute that this federate may subscribe to: the new owner has
// to learn of the subscription. The table is read and changed under the lock, the announcements
// are collected in lists and sent afterwards. Subscriptions without regions go out by update rate,
// those with regions in a single message, and attributes that were in scope may lead to an
// advisory.
void OMmgrLRC::setAttributesForeignOwnerChanged(std::unique_ptr<RTImessage> notice) {
  static const char* const kSource = "OMmgrLRC.setAttributesForeignOwnerChanged";
  auto& message = static_cast<MsgRawData&>(*notice);
  // Two integers are the minimum, the owner and the object; the attributes start at index 2.
  if (!checkIntegers(message, 2, kSource)) return;
  const Ids v = integersOf(message);
  const std::uint32_t owner = v[0], object = v[1];
  // The RTI can also be an owner, so its handle is accepted beside those of federates.
  if (!isFederateHandle(owner) && owner != kRTIfederateHandle) {
    m_logger->logMessage(kSource, Logger::SEVERITY_WARNING, m_strings, ltxt::NOTICE_BAD_FEDERATE, 117u, owner);
    return;
  }
  struct Group {
    Ids attributes;
    std::vector<bool> active;
  };
  // Each message carries one update rate, so attributes are grouped by it. If 5 is active and 6
  // passive at rate 0, and 7 is active at rate 10, two messages result: object, 0, 5, 6 and
  // object, 10, 7.
  std::map<std::uint32_t, Group> groups;
  // Both lists begin with the object handle, so a size above 1 shows that an attribute was added.
  Ids regions{object}, outOfScope{object};
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    if (!joinedWithTable()) return;
    ObjectInstanceLRC* record = m_objects->getObject(object);
    if (!record) return;
    DMmgrLRC* declarations = m_stack->declarationManager();
    const ObjectClassSubscriptionLRC* subscription =
        declarations ? declarations->findObjectClassSubscription(record->getKnownClass()) : nullptr;
    // Without a subscription to the class there is nothing to announce, and the records stay as
    // they are.
    if (!subscription) return;
    std::set<RemoteUpdateRegionSet*> remotes;
    for (std::size_t i = 2; i < v.size(); ++i) {
      const std::uint32_t a = v[i];
      bool active = false;
      std::uint32_t rate = 0;
      SubscriptionRegionSet* set = nullptr;
      // An unsubscribed attribute is skipped before its owner is touched.
      if (!subscription->getAttributeSubscription(a, active, rate, set)) continue;
      RemoteUpdateRegionSet* remote = nullptr;
      bool wasInScope = false;
      // Attributes for which the record reports no change are not announced again. The call also
      // hands back the former owner's region set and whether the attribute was in scope.
      if (!record->changeAttributeOwner(fdd(), a, owner, &remote, &wasInScope)) continue;
      // Only remembered here. Whether a region set is orphaned can be told only after the loop,
      // when all attributes have left it.
      if (remote) remotes.insert(remote);
      // A subscription with regions is announced without rate or active flag, so it skips the
      // grouping below. Only such attributes are considered for the scope advisory.
      if (set) {
        regions.push_back(a);
        if (wasInScope) outOfScope.push_back(a);
        continue;
      }
      Group& group = groups[rate];
      group.attributes.push_back(a);
      // Kept in step with attributes: the flag at index i belongs to the attribute at index i.
      group.active.push_back(active);
    }
    // The old owner's update region sets that no attribute refers to any more go.
    if (DDM* ddm = m_stack->ddm(); ddm && !remotes.empty()) ddm->removeOrphanedRemoteRegions(remotes);
  }
  // The RTI is sent no announcements when it becomes the owner. The scope advisory further down
  // does not depend on this.
  if (owner != kRTIfederateHandle) {
    for (const auto& [rate, group] : groups) {
      Ids values{object, rate};
      values.insert(values.end(), group.attributes.begin(), group.attributes.end());
      // One bit for each attribute of the group, in the order in which they follow the rate in
      // values.
      std::vector<unsigned char> mask(bitmaskSize(static_cast<unsigned>(group.active.size())), 0);
      setBitmask(mask.data(), group.active);
      MsgRawData announce(MsgRawData::TYPE_70, values, static_cast<unsigned>(mask.size()), mask.data());
      announce.addDestination(owner);
      // A failed send is logged and the loop goes on, so the other rates are still announced.
      if (!m_factory->send(&announce, m_factory->getFederationID()))
        m_logger->logMessage(kSource, Logger::SEVERITY_ERROR, m_strings, ltxt::SEND_FAILED, 70u);
    }
    if (regions.size() > 1) {
      MsgRawData announce(MsgRawData::TYPE_130, regions, 0, nullptr);
      announce.addDestination(owner);
      if (!m_factory->send(&announce, m_factory->getFederationID()))
        m_logger->logMessage(kSource, Logger::SEVERITY_ERROR, m_strings, ltxt::SEND_FAILED, 130u);
    }
  }
  // Queued only if an attribute was in scope before and the federate has the advisory switched on.
  // This also holds when the RTI is the new owner.
  if (outOfScope.size() > 1 && m_lrc->attributeScopeAdvisory())
    queueCallback(std::make_unique<MsgRawData>(MsgRawData::TYPE_81, outOfScope, 0, nullptr));
}

// ---- callbacks ----

bool OMmgrLRC::deliverOwnershipSet(MsgRawData* message, HLAServiceID id, bool withTag,
                                   const std::function<void(hlaapi::FederateAmbassador&, hlaapi::ObjectInstanceHandle,
                                                            const hlaapi::AttributeHandleSet&,
                                                            const hlaapi::VariableLengthData&)>& call) {
  hlaapi::FederateAmbassador* ambassador = m_lrc->federateAmbassador();
  // Without an ambassador or without an object handle nothing can be delivered, and the message
  // counts as handled.
  if (!ambassador || message->getIntCount() < 1) return true;
  const Ids v = integersOf(*message);
  const hlaapi::ObjectInstanceHandle object = hlaapi::ObjectInstanceHandleFriend::create(v[0]);
  hlaapi::AttributeHandleSet attributes;
  // The set sorts the attributes and drops duplicates.
  for (std::size_t i = 1; i < v.size(); ++i) attributes.insert(hlaapi::AttributeHandleFriend::create(v[i]));
  const hlaapi::VariableLengthData tag =
      withTag && message->getDataLength() ? hlaapi::VariableLengthData(message->getData(), message->getDataLength())
                                          : hlaapi::VariableLengthData();
  // The caller's function receives the tag in every case, empty when withTag is false. The second
  // lambda builds the arguments as text in the same order: object, attributes and, if there is
  // one, the tag.
  m_lrc->deliver(
      id, [&] { call(*ambassador, object, attributes, tag); },
      [&] {
        std::vector<std::wstring> texts{object.toString(), L""};
        printArg(attributes, texts[1]);
        if (withTag) {
          // The third text exists only for callbacks with a tag, so the number of texts matches
          // the number of arguments the federate receives.
          texts.emplace_back();
          printArg(tag, texts.back());
        }
        return texts;
      });
  return true;
}

bool OMmgrLRC::callbackRequestAttributeOwnershipAssumption(MsgRawData* message) {
  // The flag withTag has to agree with the lambda: true here, where the tag is passed on to the
  // federate.
  return deliverOwnershipSet(message, SID_requestAttributeOwnershipAssumption, true,
                             [](hlaapi::FederateAmbassador& a, hlaapi::ObjectInstanceHandle o,
                                const hlaapi::AttributeHandleSet& s, const hlaapi::VariableLengthData& t) {
                               a.requestAttributeOwnershipAssumption(o, s, t);
                             });
}

bool OMmgrLRC::callbackRequestDivestitureConfirmation(MsgRawData* message) {
  // With withTag false, data in the message is ignored: the tag handed to the lambda is empty and
  // is not used.
  return deliverOwnershipSet(message, SID_requestDivestitureConfirmation, false,
                             [](hlaapi::FederateAmbassador& a, hlaapi::ObjectInstanceHandle o,
                                const hlaapi::AttributeHandleSet& s, const hlaapi::VariableLengthData&) {
                               a.requestDivestitureConfirmation(o, s);
                             });
}

bool OMmgrLRC::callbackAttributeOwnershipAcquisitionNotification(MsgRawData* message) {
  return deliverOwnershipSet(message, SID_attributeOwnershipAcquisitionNotification, true,
                             [](hlaapi::FederateAmbassador& a, hlaapi::ObjectInstanceHandle o,
                                const hlaapi::AttributeHandleSet& s, const hlaapi::VariableLengthData& t) {
                               a.attributeOwnershipAcquisitionNotification(o, s, t);
                             });
}

bool OMmgrLRC::callbackAttributeOwnershipUnavailable(MsgRawData* message) {
  // The attributes listed here have already been through the filter when the notice was queued, so
  // they are delivered as they stand.
  return deliverOwnershipSet(message, SID_attributeOwnershipUnavailable, false,
                             [](hlaapi::FederateAmbassador& a, hlaapi::ObjectInstanceHandle o,
                                const hlaapi::AttributeHandleSet& s, const hlaapi::VariableLengthData&) {
                               a.attributeOwnershipUnavailable(o, s);
                             });
}

bool OMmgrLRC::callbackRequestAttributeOwnershipRelease(MsgRawData* message) {
  return deliverOwnershipSet(message, SID_requestAttributeOwnershipRelease, true,
                             [](hlaapi::FederateAmbassador& a, hlaapi::ObjectInstanceHandle o,
                                const hlaapi::AttributeHandleSet& s, const hlaapi::VariableLengthData& t) {
                               a.requestAttributeOwnershipRelease(o, s, t);
                             });
}

bool OMmgrLRC::callbackConfirmAttributeOwnershipAcquisitionCancellation(MsgRawData* message) {
  return deliverOwnershipSet(message, SID_confirmAttributeOwnershipAcquisitionCancellation, false,
                             [](hlaapi::FederateAmbassador& a, hlaapi::ObjectInstanceHandle o,
                                const hlaapi::AttributeHandleSet& s, const hlaapi::VariableLengthData&) {
                               a.confirmAttributeOwnershipAcquisitionCancellation(o, s);
                             });
}

bool OMmgrLRC::callbackInformAttributeOwnership(MsgRawData* message) {
  hlaapi::FederateAmbassador* ambassador = m_lrc->federateAmbassador();
  if (!ambassador) return true;
  std::uint32_t objectId = 0, attributeId = 0, ownerId = 0;
  // Object, attribute and owner must all be present. A short message is logged and still counts as
  // handled, so the result is true in this case too.
  if (message->getIntCount() < 3 || !message->getInt(0, objectId) || !message->getInt(1, attributeId) ||
      !message->getInt(2, ownerId)) {
    m_logger->logMessage("OMmgrLRC.callbackInformAttributeOwnership", Logger::SEVERITY_WARNING, m_strings,
                         ltxt::NOTICE_SHORT, 116u, message->getIntCount());
    return true;
  }
  const hlaapi::ObjectInstanceHandle object = hlaapi::ObjectInstanceHandleFriend::create(objectId);
  const hlaapi::AttributeHandle attribute = hlaapi::AttributeHandleFriend::create(attributeId);
  // The owner selects one of three callbacks: 0 means that nobody owns the attribute, the RTI's
  // handle has a callback of its own, and another value is taken as a federate.
  if (ownerId == 0 || ownerId == kRTIfederateHandle) {
    // Evaluated once so that the service id and the ambassador call cannot disagree.
    const bool none = ownerId == 0;
    m_lrc->deliver(
        none ? SID_attributeIsNotOwned : SID_attributeIsOwnedByRTI,
        [&] {
          if (none)
            ambassador->attributeIsNotOwned(object, attribute);
          else
            ambassador->attributeIsOwnedByRTI(object, attribute);
        },
        [&] { return std::vector<std::wstring>{object.toString(), attribute.toString()}; });
    return true;
  }
  // Created only now, because the two cases above name no owning federate.
  const hlaapi::FederateHandle owner = hlaapi::FederateHandleFriend::create(ownerId);
  m_lrc->deliver(
      SID_informAttributeOwnership, [&] { ambassador->informAttributeOwnership(object, attribute, owner); },
      [&] { return std::vector<std::wstring>{object.toString(), attribute.toString(), owner.toString()}; });
  return true;
}

}  // namespace zorv
