// Attribute value updates without regions: the attributes sorted into transport groups, one
// message per group addressed to the subscribers of its attributes, sent after the LRC mutex is
// released. The groups' addressee flags live between updates; only their marked ranges are
// cleared, so an update costs no allocation beyond its messages.
#include <RTI/Exception.h>

#include <algorithm>
#include <cstring>

#include "fdd/FDDmanager.h"
#include "hla/types/HandleFriends.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/ddm/DDM.h"
#include "lrc/mom/MOM_LRC.h"
#include "lrc/objects/OMmgrLRC.h"
#include "messages/RTImessageFactory.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {

// Used by sendUpdate to decide whether a failed send counts as an error.
bool isReliable(TransportationTypeExt t) {
  return t == TRANSPORTATION_LL_RELIABLE || t == TRANSPORTATION_BULK_RELIABLE || t == TRANSPORTATION_RELIABLE;
}

}  // namespace

// Chooses the group for a value that does not travel in time-stamp order. The two general kinds
// have no group of their own: the factory's settings decide whether they go as low latency or
// bulk. With treatsBestEffortAsBulkVolume on, for example, TRANSPORTATION_BEST_EFFORT lands in
// GROUP_BULK_BEST_EFFORT.
OMmgrLRC::Group OMmgrLRC::groupFor(unsigned transportation) const {
  switch (transportation) {
    case TRANSPORTATION_RELIABLE:
      return m_factory->treatsReliableAsLowLatency() ? GROUP_LOW_LATENCY_RELIABLE : GROUP_BULK_RELIABLE;
    case TRANSPORTATION_BEST_EFFORT:
      return m_factory->treatsBestEffortAsBulkVolume() ? GROUP_BULK_BEST_EFFORT : GROUP_LOW_LATENCY_BEST_EFFORT;
    case TRANSPORTATION_LL_BEST_EFFORT:
      return GROUP_LOW_LATENCY_BEST_EFFORT;
    case TRANSPORTATION_BULK_RELIABLE:
      return GROUP_BULK_RELIABLE;
    case TRANSPORTATION_BULK_BEST_EFFORT:
      return GROUP_BULK_BEST_EFFORT;
    default:
      // 3, and the values no attribute should hold.
      return GROUP_LOW_LATENCY_RELIABLE;
  }
}

// Prepares the groups for a new pass. The time-stamp ordered group is reset only when the pass may
// fill it; after a receive-order pass it may still hold old entries, so it must not be read then.
void OMmgrLRC::clearAttributeUpdateData(std::uint32_t count, bool timestampOrder) {
  for (unsigned g = timestampOrder ? GROUP_TSO : GROUP_LOW_LATENCY_RELIABLE; g < GROUP_COUNT; ++g) {
    TransportGroup& group = m_groups[g];
    // Only the marked stretch is wiped. With federates 12 and 40 marked, 29 bytes from index 12
    // are cleared; everything outside is zero already. This holds only if each new mark also
    // widens highest and lowest.
    if (group.highest != 0 && group.lowest <= group.highest)
      std::memset(group.addressees.data() + group.lowest, 0, group.highest - group.lowest + 1);
    group.highest = 0;
    // With highest at 0 this forms an empty range, so loops from lowest to highest do not run, and
    // the first mark sets both ends through max and min.
    group.lowest = kMaxFederateHandle;
    group.attributes.clear();
    group.attributes.reserve(count);
    group.held.clear();
  }
}

// Reads subscribers by index until a zero handle ends the list. It only ever sets any to true, so
// the caller has to start it at false.
void OMmgrLRC::markSubscribers(TransportGroup& group, const AttributeInstance& attribute, bool& any) {
  for (std::uint32_t i = 0;; ++i) {
    const std::uint32_t federate = attribute.getSubscriberWoRegions(i);
    if (federate == 0) break;
    // Records keep federates 1 to 1000 only; the flag array holds no more.
    if (federate > kMaxFederateHandle) continue;
    group.addressees[federate] = 1;
    group.highest = std::max(group.highest, federate);
    group.lowest = std::min(group.lowest, federate);
    any = true;
  }
}

// Sorts the values into the groups and returns 0, or the handle of the first attribute that is
// unknown or not owned. The groups keep pointers into values, so the map must outlive the building
// of the messages. As m_groups is shared by all updates, the member lock must be held from here
// until messages and held copies are made.
std::uint32_t OMmgrLRC::parseAttributeValueSet(ObjectInstanceLRC& object, const hlaapi::AttributeHandleValueMap& values,
                                               bool timestampOrder, bool* lowLatency) {
  clearAttributeUpdateData(static_cast<std::uint32_t>(values.size()), timestampOrder);
  const FDDmanager& model = fdd();
  const bool delayed = model.isDelaySubscriptionEvaluationEnabled();
  const bool reliableLowLatency = m_factory->treatsReliableAsLowLatency();
  const bool bestEffortBulk = m_factory->treatsBestEffortAsBulkVolume();
  bool tsoLowLatency = false;
  for (const auto& entry : values) {
    const std::uint32_t attribute = hlaapi::AttributeHandleFriend::getId(entry.first);
    AttributeInstance* record = object.getAttributeInstance(model, attribute);
    // Leaves the groups partly filled. That does no harm as long as the caller builds nothing from
    // them, and checkedGrouping throws in this case.
    if (!record || !record->isOwned()) return attribute;
    if (m_regionUpdate) {
      // One pass per update region set; an attribute whose set has only empty regions goes
      // nowhere.
      UpdateRegionSet* set = record->getUpdateRegionSet();
      if (set && !set->hasNonEmptyRegion()) continue;
      // Attributes of another region set wait for their own pass, and with collecting on each such
      // set is noted once. If this pass is for no set and the attributes have none, A, A and B,
      // the first is grouped now and A and B are collected.
      if (set != m_partitionSet) {
        if (m_collectPartitions &&
            std::find(m_regionSetPartitions.begin(), m_regionSetPartitions.end(), set) == m_regionSetPartitions.end())
          m_regionSetPartitions.push_back(set);
        continue;
      }
    }
    const unsigned t = record->getTransportationType();
    TransportGroup* group = nullptr;
    // Both the update and the attribute must ask for time-stamp order. In a time-stamped update,
    // an attribute in receive order still goes to the group of its transportation.
    if (timestampOrder && (record->getState() & AttributeInstance::kTimestampOrder)) {
      // All ordered attributes share one message, so a single low-latency attribute makes the
      // whole message low latency. One TRANSPORTATION_LL_RELIABLE beside one
      // TRANSPORTATION_BULK_RELIABLE is enough to set the flag.
      if (t == TRANSPORTATION_LL_RELIABLE || t == TRANSPORTATION_LL_BEST_EFFORT ||
          (t == TRANSPORTATION_BEST_EFFORT && !bestEffortBulk) || (t == TRANSPORTATION_RELIABLE && reliableLowLatency))
        tsoLowLatency = true;
      group = &m_groups[GROUP_TSO];
    } else {
      group = &m_groups[groupFor(t)];
    }
    // With delayed evaluation no addressees are worked out on the sending side. Each attribute is
    // kept, even one without subscribers, because sendUpdate broadcasts the message.
    if (delayed) {
      group->attributes.emplace_back(attribute, &entry.second);
      continue;
    }
    bool any = false;
    markSubscribers(*group, *record, any);
    // Skipped in a recent pass, where the intersections may not be up to date; the block after the
    // loop then addresses the set's subscribers instead.
    if (m_regionUpdate && !m_recentPass) {
      for (std::uint32_t i = 0;; ++i) {
        const std::uint32_t federate = record->getAddresseeWithRegionsIntersected(i);
        if (federate == 0) break;
        if (federate > kMaxFederateHandle) continue;
        group->addressees[federate] = 1;
        group->highest = std::max(group->highest, federate);
        group->lowest = std::min(group->lowest, federate);
        any = true;
      }
    }
    // Receivers not announced yet get the group's message held for them.
    for (const HoldTarget& target : m_holdTargets) {
      // The search needs target.attributes in ascending order. The group's held list is kept
      // sorted and free of duplicates: adding 5 to 3 and 9 gives 3, 5, 9, and a second 5 changes
      // nothing. A held receiver also keeps the attribute in the group, so a message can exist
      // without a single current addressee.
      if (!std::binary_search(target.attributes.begin(), target.attributes.end(), attribute)) continue;
      auto at = std::lower_bound(group->held.begin(), group->held.end(), target.federate);
      if (at == group->held.end() || *at != target.federate) group->held.insert(at, target.federate);
      any = true;
    }
    // An attribute nobody subscribes goes nowhere.
    if (any || (m_regionUpdate && m_recentPass && record->hasSubscribersWithRegions()))
      group->attributes.emplace_back(attribute, &entry.second);
  }
  if (m_regionUpdate && m_recentPass && m_partitionSet && !delayed) {
    // Just after the set changed its addressees may lag behind: every subscriber of the set
    // gets the values and filters them itself.
    for (std::uint32_t federate : m_partitionSet->getSubscribers(&model)) {
      if (federate == 0 || federate > kMaxFederateHandle) continue;
      for (TransportGroup& group : m_groups) {
        // Subscribers belong to the set and not to one attribute, so they are marked in each group
        // that has something to send.
        if (group.attributes.empty()) continue;
        group.addressees[federate] = 1;
        group.highest = std::max(group.highest, federate);
        group.lowest = std::min(group.lowest, federate);
      }
    }
  }
  // Receive-order callers pass null, as the flag concerns only the ordered message.
  if (lowLatency) *lowLatency = tsoLowLatency;
  return 0;
}

// Turns one filled group into a message, or returns null when it has no attributes, so callers
// must test the result. With a region set, its identifier and version go along with the values.
std::unique_ptr<MsgAttributeValues> OMmgrLRC::buildGroupMessage(Group g, TransportationTypeExt transportation,
                                                                 std::uint32_t object,
                                                                 const hlaapi::VariableLengthData& tag,
                                                                 const hlaapi::LogicalTime* time,
                                                                 unsigned long long retraction,
                                                                 const UpdateRegionSet* regionSet) {
  const TransportGroup& group = m_groups[g];
  if (group.attributes.empty()) return nullptr;
  auto message = regionSet ? std::make_unique<MsgAttributeValues>(transportation, object, group.attributes, tag,
                                                                  regionSet->getIdentifier(), regionSet->getVersion(),
                                                                  time, retraction)
                           : std::make_unique<MsgAttributeValues>(transportation, object, group.attributes, tag, time,
                                                                  retraction);
  // Under delayed evaluation the destination list stays empty on purpose, since the message will
  // be broadcast.
  if (!fdd().isDelaySubscriptionEvaluationEnabled()) {
    for (std::uint32_t federate = group.lowest; federate <= group.highest; ++federate)
      if (group.addressees[federate]) message->addDestination(federate);
  }
  return message;
}

// Runs without the member lock. Delayed messages are broadcast through the LRC; others go to the
// destinations already in them, after tellSubscriptions has seen them. False means that a reliable
// message could not be sent.
bool OMmgrLRC::sendUpdate(MsgAttributeValues& message, bool delayed) {
  if (!delayed) tellSubscriptions(message);
  const bool sent = delayed ? m_lrc->broadcastMessage(&message)
                            : m_factory->send(&message, m_factory->getFederationID());
  // A best-effort message that does not arrive is no failure.
  return sent || !isReliable(message.getTransportationType());
}

// Turns the refused handle into the right exception. A record that exists was refused for lack of
// ownership; no record means the class has no such attribute. It therefore returns only when all
// values were accepted.
std::uint32_t OMmgrLRC::checkedGrouping(std::uint32_t object, ObjectInstanceLRC& record,
                                        const hlaapi::AttributeHandleValueMap& values, bool timestampOrder,
                                        bool* lowLatency) {
  const std::uint32_t refused = parseAttributeValueSet(record, values, timestampOrder, lowLatency);
  if (refused == 0) return 0;
  if (record.getAttributeInstance(fdd(), refused))
    throw hlaapi::AttributeNotOwned(m_lrc->text(ltxt::ATTRIBUTE_NOT_OWNED, refused, object));
  throw hlaapi::AttributeNotDefined(m_lrc->text(ltxt::OBJECT_ATTRIBUTE_NOT_DEFINED, object, refused));
}

// Fills four fixed slots from the groups that are not time-stamp ordered; an empty group leaves
// its slot null. They have retraction 0, but a given time is still attached. holdUpdates depends
// on this order of slots.
void OMmgrLRC::buildUpdates(std::uint32_t object, const hlaapi::VariableLengthData& tag,
                            const hlaapi::LogicalTime* time, UpdateMessages& messages) {
  messages[0] = buildGroupMessage(GROUP_LOW_LATENCY_BEST_EFFORT, TRANSPORTATION_LL_BEST_EFFORT, object, tag, time, 0);
  messages[1] = buildGroupMessage(GROUP_BULK_BEST_EFFORT, TRANSPORTATION_BULK_BEST_EFFORT, object, tag, time, 0);
  messages[2] = buildGroupMessage(GROUP_LOW_LATENCY_RELIABLE, TRANSPORTATION_LL_RELIABLE, object, tag, time, 0);
  messages[3] = buildGroupMessage(GROUP_BULK_RELIABLE, TRANSPORTATION_BULK_RELIABLE, object, tag, time, 0);
}

void OMmgrLRC::holdUpdates(std::uint32_t object, UpdateMessages& messages, MsgAttributeValues* ordered) {
  // Must list the groups in the slot order of buildUpdates. If the two differ, a message is paired
  // with the held receivers of another group.
  static const Group kGroups[] = {GROUP_LOW_LATENCY_BEST_EFFORT, GROUP_BULK_BEST_EFFORT, GROUP_LOW_LATENCY_RELIABLE,
                                  GROUP_BULK_RELIABLE};
  for (std::size_t i = 0; i < messages.size(); ++i)
    if (messages[i]) holdCopies(object, kGroups[i], *messages[i]);
  if (ordered) holdCopies(object, GROUP_TSO, *ordered);
}

// A failure does not stop the loop: the other messages still go out and the result is reported at
// the end. Each slot is emptied on the way, so counting and holding have to be done before this
// call.
bool OMmgrLRC::sendUpdates(UpdateMessages& messages, bool delayed) {
  bool all = true;
  for (auto& message : messages) {
    if (!message) continue;
    // One held for all its receivers has nobody to go to now.
    if (delayed || message->hasDestination())
      if (!sendUpdate(*message, delayed)) all = false;
    message.reset();
  }
  return all;
}

// Receive-order update. Under the lock it finds the held receivers, groups the values, builds and
// counts the messages and stores copies; only then, with the lock released, does it send. An empty
// map returns before the object is even looked up.
void OMmgrLRC::updateAttributeValues(std::uint32_t object, const hlaapi::AttributeHandleValueMap& values,
                                     const hlaapi::VariableLengthData& tag) {
  if (values.empty()) return;
  if (m_stack->ddm()) {
    updateAttributeValuesDDM(object, values, tag, nullptr);
    return;
  }
  UpdateMessages messages;
  bool delayed = false;
  HoldWait wait;
  // Each round takes the lock anew, and continue releases it. The object lookup and the grouping
  // are repeated because their results do not survive a release; wait sits outside the loop so
  // that it carries over from round to round.
  for (bool made = false; !made;) {
    auto lock = lockMember();
    ObjectInstanceLRC& record = knownObject(object);
    // Has to precede the grouping, which goes through m_holdTargets to fill the held lists.
    findHoldTargets(object, record, values);
    checkedGrouping(object, record, values, false, nullptr);
    // Made anew after a wait for room: anything may have changed meanwhile.
    if (!roomToHold(lock, object, record, values, wait)) continue;
    buildUpdates(object, tag, nullptr, messages);
    delayed = fdd().isDelaySubscriptionEvaluationEnabled();
    countUpdate(object, record, messages, nullptr);
    holdUpdates(object, messages, nullptr);
    made = true;
  }
  // Thrown only after every message has been tried.
  if (!sendUpdates(messages, delayed)) throwSendFailed();
}

void OMmgrLRC::countUpdate(std::uint32_t object, ObjectInstanceLRC& record, const UpdateMessages& messages,
                           const MsgAttributeValues* ordered) {
  // One update of the instance for the MOM, under its registered class, with one count per
  // message sent; without an agent the instance's own count stays too.
  if constexpr (kHasMom) {
    // Reads the message slots, so it has to run before sendUpdates empties them. An update split
    // into two messages gives two updateSent calls but one UpdateAttributeValuesCalled.
    if (MOM_LRC* agent = m_lrc->momAgent()) {
      const std::uint32_t objectClass = record.getRegisteredClass();
      for (const auto& m : messages)
        if (m) agent->updateSent(objectClass, object, m->getTransportationType());
      if (ordered) agent->updateSent(objectClass, object, ordered->getTransportationType());
      agent->UpdateAttributeValuesCalled(objectClass, object, record.countUpdate());
    }
  }
}

// Works like the receive-order version, with one more message for attributes in time-stamp order.
// That message exists only while the federate is time regulating; otherwise all values go by
// transportation with the time attached. The result is the retraction number, or 0 if nothing was
// sent in time-stamp order.
std::uint64_t OMmgrLRC::updateAttributeValues(std::uint32_t object, const hlaapi::AttributeHandleValueMap& values,
                                              const hlaapi::VariableLengthData& tag, const hlaapi::LogicalTime& time) {
  if (values.empty()) return 0;
  if (m_stack->ddm()) return updateAttributeValuesDDM(object, values, tag, &time);
  UpdateMessages messages;
  std::unique_ptr<MsgAttributeValues> ordered;
  unsigned long long retraction = 0;
  bool delayed = false;
  HoldWait wait;
  for (bool made = false; !made;) {
    auto lock = lockMember();
    ObjectInstanceLRC& record = knownObject(object);
    if (!isValidSentTime(time))
      throw hlaapi::InvalidLogicalTime(m_lrc->text(ltxt::INVALID_LOGICAL_TIME, time.toString().c_str()));
    // Read once per round, so that the deletion check, the grouping and the ordered message all go
    // by the same answer.
    const bool regulating = isTimeRegulating();
    // Past a scheduled time-stamped deletion the instance is gone for this federate.
    const hlaapi::LogicalTime* deletion = record.getDeferredDeletionTime();
    // The comparison is strict: with a deletion scheduled at 20, an update at 20 is accepted and
    // one at 21 is refused.
    if (regulating && deletion && time > *deletion)
      throw hlaapi::ObjectInstanceNotKnown(m_lrc->text(ltxt::OBJECT_NOT_KNOWN, object));
    findHoldTargets(object, record, values);
    bool lowLatency = false;
    checkedGrouping(object, record, values, regulating, &lowLatency);
    // Made anew after a wait for room: anything may have changed meanwhile.
    if (!roomToHold(lock, object, record, values, wait)) continue;
    buildUpdates(object, tag, &time, messages);
    // The regulating test matters here: without it the group was not reset in this pass and may
    // hold entries of an earlier update. A retraction number is drawn only when there is an
    // ordered message to use it.
    if (regulating && !m_groups[GROUP_TSO].attributes.empty()) {
      retraction = m_factory->getRetractionId();
      // The ordered message is reliable whatever its attributes ask for; only the choice between
      // low latency and bulk depends on them.
      ordered = buildGroupMessage(GROUP_TSO, lowLatency ? TRANSPORTATION_LL_RELIABLE : TRANSPORTATION_BULK_RELIABLE,
                                  object, tag, &time, retraction);
    }
    delayed = fdd().isDelaySubscriptionEvaluationEnabled();
    countUpdate(object, record, messages, ordered.get());
    holdUpdates(object, messages, ordered.get());
    made = true;
  }
  // The result is kept for later, so that a failure among these messages does not stop the ordered
  // one from being sent and stored.
  const bool all = sendUpdates(messages, delayed);
  if (ordered) {
    if ((delayed || ordered->hasDestination()) && !sendUpdate(*ordered, delayed)) throwSendFailed();
    // One that went to nobody now (held for all its receivers, or nobody else joined) is kept
    // all the same, for a retraction; laid out here, so that the kept message has its time in
    // its own bytes.
    if (!ordered->hasDestination() && !ordered->pack()) throwInternal();
    // Takes over the message, so ordered is null afterwards. It is reached only if the ordered
    // message did not fail to send.
    storeRetractableTSOmessage(std::move(ordered));
  }
  if (!all) throwSendFailed();
  return retraction;
}

}  // namespace zorv
