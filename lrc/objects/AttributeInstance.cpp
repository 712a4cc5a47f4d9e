/*
 * Keeps the ownership, subscription and update rate state of one attribute, in one of two roles
 * chosen by the owned bit in m_state. While owned, m_properties lists the subscribers without
 * regions and the DDM record holds those with regions; otherwise m_properties holds at most one
 * entry, the foreign owner. On the owner side, subscriber changes from both lists feed one rate in
 * effect and one updates-on bit, and the flags arguments tell the caller what changed. Taking
 * ownership empties the list, because its entries change meaning. The save and restore pair turns
 * either role into a byte block and back.
 */
#include "lrc/objects/AttributeInstance.h"

#include <bitset>

#include "fdd/FDDdataModel.h"
#include "lrc/objects/FederateHandles.h"
#include "lrc/objects/RecordLog.h"
#include "runtime/Bitmask.h"
#include "runtime/ByteReader.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {

// Rounds up to whole bytes: 9 entries need 2 bytes, 8 need 1, and 0 need none.
constexpr std::uint32_t maskBytes(std::uint32_t n) { return (n + 7) / 8; }

}  // namespace

// Turns a rate value into the spacing between updates: 4.0 gives 250000, and 3.0 gives 333333 with
// the fraction cut off. The test is written as a negated comparison so that NaN, like zero and
// negative rates, yields 0.
std::uint64_t updatePeriodOf(double rateValue) {
  if (!(rateValue > 0.0)) return 0;
  // A tiny rate such as 1e-14 gives 1e20 here, beyond 64 bits. Converting that to an integer would
  // be undefined behaviour, so the limit is tested on the double first.
  const double period = 1000000.0 / rateValue;
  // 2^64 as a double: anything at or above it does not fit.
  if (period >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(period);
}

// ---- plain fields ------------------------------------------------------------------------------

void AttributeInstance::clear() {
  // The owned bit goes together with the rest of m_state, so the instance ends up unowned with no
  // entries. restore() starts from this condition.
  m_updatePeriod = 0;
  m_lastDeliveryTime = 0;
  m_ddm.reset();
  m_properties.clear();
  m_state = 0;
  m_updateRateIndex = 0;
}

void AttributeInstance::setOrgerType(hlaapi::OrderType order) {
  if (order == hlaapi::TIMESTAMP)
    m_state |= kTimestampOrder;
  else
    m_state &= ~kTimestampOrder;
}

void AttributeInstance::setTransportationType(hlaapi::TransportationTypeExt type) {
  // The old value is cleared before the new one is set, and the value is cut to three bits, so the
  // neighbouring state bits stay as they were.
  m_state = (m_state & ~kTransportationMask) | ((static_cast<std::uint32_t>(type) & 0x7) << kTransportationShift);
}

void AttributeInstance::setUpdatePeriod(std::uint64_t period, std::uint32_t index) {
  m_updatePeriod = period;
  m_updateRateIndex = index;
}

void AttributeInstance::setUpdatePeriod(const FDDdataModel& fdd, std::uint32_t index) {
  // Index 0 stands for no rate limit and is stored as period 0 without a lookup in the FDD.
  if (index == 0)
    setUpdatePeriod(0, 0);
  else
    setUpdatePeriod(updatePeriodOf(fdd.getUpdateRateValue(index)), index);
}

void AttributeInstance::storeRate(const FDDdataModel& fdd, std::uint32_t index) { setUpdatePeriod(fdd, index); }

// The rate goes back to no limit together with the bit, so the next active subscriber starts
// afresh in UpdateRateToAdd. kViaActiveRegion is not touched: callers get here only when it is
// clear or they have just cleared it.
void AttributeInstance::turnUpdatesOff() {
  setUpdatePeriod(0, 0);
  m_state &= ~kUpdatesOn;
}

std::uint32_t AttributeInstance::getForeignOwner() const {
  // When unowned, the front entry is the owner. The result 0 covers both an owned attribute and
  // one with no owner recorded.
  if (isOwned() || m_properties.empty()) return 0;
  return m_properties.front().federate;
}

std::uint32_t AttributeInstance::getSubscriberWoRegions(std::uint32_t n) const {
  // On the unowned side the same vector holds the owner, so without the owned test the owner would
  // be handed out as a subscriber.
  if (!isOwned() || n >= m_properties.size()) return 0;
  return m_properties[n].federate;
}

std::uint32_t AttributeInstance::countSubscribersWithRegions() const {
  const auto* ddm = ownedDDM();
  return ddm ? ddm->countUpdateRegionsSubscribers() : 0;
}

std::uint32_t AttributeInstance::getSubscriberWithRegions(std::uint32_t n) const {
  const auto* ddm = ownedDDM();
  return ddm ? ddm->getUpdateRegionsSubscriber(n) : 0;
}

bool AttributeInstance::hasSubscribersWithRegions() const { return countSubscribersWithRegions() != 0; }

std::uint32_t AttributeInstance::countAddresseesWithRegionsIntersected() const {
  const auto* ddm = ownedDDM();
  return ddm ? ddm->countAddressees() : 0;
}

// Searches both lists on the owner side. On the unowned side the region count is 0, and the only
// entry that can match is the foreign owner's.
bool AttributeInstance::namesSubscriber(std::uint32_t federate) const {
  for (const auto& p : m_properties)
    if (p.federate == federate) return true;
  for (std::uint32_t n = 0; n < countSubscribersWithRegions(); ++n)
    if (getSubscriberWithRegions(n) == federate) return true;
  return false;
}

std::uint32_t AttributeInstance::getAddresseeWithRegionsIntersected(std::uint32_t n) const {
  const auto* ddm = ownedDDM();
  return ddm ? ddm->getAddressee(n) : 0;
}

// ---- DDM record --------------------------------------------------------------------------------

// The record of the variant that matches the owned bit, or null.
OwnedAttributeInstanceDDMinfo* AttributeInstance::ownedDDM() const {
  return isOwned() ? dynamic_cast<OwnedAttributeInstanceDDMinfo*>(m_ddm.get()) : nullptr;
}

UnownedAttributeInstanceDDMinfo* AttributeInstance::unownedDDM() const {
  return isOwned() ? nullptr : dynamic_cast<UnownedAttributeInstanceDDMinfo*>(m_ddm.get());
}

OwnedAttributeInstanceDDMinfo* AttributeInstance::makeOwnedDDM() {
  // Call this only while owned. Otherwise ownedDDM() gives null even for an existing record, and
  // that record would be replaced and its contents lost.
  if (auto* ddm = ownedDDM()) return ddm;
  auto fresh = std::make_unique<OwnedAttributeInstanceDDMinfo>();
  // The raw pointer is taken before the move empties `fresh`. m_ddm keeps ownership, so the
  // returned pointer lasts only until the record is next replaced or reset.
  auto* raw = fresh.get();
  m_ddm = std::move(fresh);
  return raw;
}

UnownedAttributeInstanceDDMinfo* AttributeInstance::makeUnownedDDM() {
  if (auto* ddm = unownedDDM()) return ddm;
  auto fresh = std::make_unique<UnownedAttributeInstanceDDMinfo>();
  auto* raw = fresh.get();
  m_ddm = std::move(fresh);
  return raw;
}

UpdateRegionSet* AttributeInstance::getUpdateRegionSet() const {
  return m_ddm ? m_ddm->getUpdateRegionSet() : nullptr;
}

AttributeInstanceDDMinfo* AttributeInstance::setUpdateRegionSet(UpdateRegionSet* set) {
  AttributeInstanceDDMinfo* ddm = m_ddm.get();
  // An existing record is used whatever its variant, since both carry an update region set. Only a
  // missing one is created, to match the owned bit.
  if (!ddm) ddm = isOwned() ? static_cast<AttributeInstanceDDMinfo*>(makeOwnedDDM()) : makeUnownedDDM();
  ddm->setUpdateRegionSet(set);
  return ddm;
}

SubscriptionRegionSet* AttributeInstance::getSubscriptionRegionSet() const {
  const auto* ddm = unownedDDM();
  return ddm ? ddm->getSubscriptionRegionSet() : nullptr;
}

RemoteUpdateRegionSet* AttributeInstance::getRemoteUpdateRegionSet() const {
  const auto* ddm = unownedDDM();
  return ddm ? ddm->getRemoteUpdateRegionSet() : nullptr;
}

bool AttributeInstance::isDefaultRemoteUpdateRegionUsed() const {
  const auto* ddm = unownedDDM();
  return ddm && ddm->isDefaultRemoteUpdateRegionUsed();
}

bool AttributeInstance::setSubscriptionRegionSet(SubscriptionRegionSet* set) {
  if (isOwned()) return false;
  makeUnownedDDM()->setSubscriptionRegionSet(set);
  return true;
}

bool AttributeInstance::setRemoteUpdateRegionSet(RemoteUpdateRegionSet* set) {
  if (isOwned()) return false;
  auto* ddm = makeUnownedDDM();
  // The default region flag and an explicit remote set exclude each other: this method clears the
  // flag, and setDefaultRemoteUpdateRegionUsed() nulls the set.
  ddm->setDefaultRemoteUpdateRegionUsed(false);
  ddm->setRemoteUpdateRegionSet(set);
  return true;
}

void AttributeInstance::setOwnerToHear() {
  if (!isOwned()) makeUnownedDDM()->setOwnerToHear(true);
}

bool AttributeInstance::isOwnerToHear() const {
  const auto* ddm = unownedDDM();
  return ddm && ddm->isOwnerToHear();
}

// Reads the mark and clears it in one step, so after one setOwnerToHear() the first call returns
// true and the next returns false.
bool AttributeInstance::takeOwnerToHear() {
  auto* ddm = unownedDDM();
  if (!ddm || !ddm->isOwnerToHear()) return false;
  ddm->setOwnerToHear(false);
  return true;
}

bool AttributeInstance::setDefaultRemoteUpdateRegionUsed() {
  if (isOwned()) return false;
  auto* ddm = makeUnownedDDM();
  ddm->setDefaultRemoteUpdateRegionUsed(true);
  ddm->setRemoteUpdateRegionSet(nullptr);
  return true;
}

bool AttributeInstance::isSubscribedWithRegions() const {
  return isSubscribed() && getSubscriptionRegionSet() != nullptr;
}

// ---- owner side --------------------------------------------------------------------------------

bool AttributeInstance::anyActiveProperty() const {
  // Looks only at subscribers without regions. Those reached through active regions are tracked by
  // kViaActiveRegion, so callers test that bit as well before turning updates off.
  for (const auto& p : m_properties)
    if (p.active) return true;
  return false;
}

// The pointer goes into the vector, so it must not be used after an entry is added or erased.
AttributeInstance::AttributeProperties* AttributeInstance::findProperty(std::uint32_t federate) {
  for (auto& p : m_properties)
    if (p.federate == federate) return &p;
  return nullptr;
}

void AttributeInstance::setOwned() {
  // The early return matters: running the rest on an attribute already owned would wipe its
  // subscriber list.
  if (isOwned()) return;
  m_updatePeriod = 0;
  m_lastDeliveryTime = 0;
  m_updateRateIndex = 0;
  m_state = (m_state | kOwned) & ~(kScopeBits | kTransitionBits);
  // The entry held the foreign owner. Left in place, it would be read as a subscriber from now on.
  m_properties.clear();
  if (m_ddm) {
    // Only the update region set survives the change of role. It is fetched before the reset
    // destroys the record, and without a set no new record is made.
    UpdateRegionSet* set = m_ddm->getUpdateRegionSet();
    m_ddm.reset();
    if (set) m_ddm = std::make_unique<OwnedAttributeInstanceDDMinfo>(set);
  }
}

// A subscriber asks for rate `index`; the rate in effect only grows.
bool AttributeInstance::UpdateRateToAdd(const FDDdataModel& fdd, std::uint32_t index) {
  if (!isOwned() || index == m_updateRateIndex) return false;
  if (index == 0) {
    setUpdatePeriod(0, 0);  // no limit
    return true;
  }
  // With updates on, other subscribers already shape the rate, so it may only rise. With 2.0 in
  // effect, a request for 5.0 shortens the period from 500000 to 200000, while a request for 1.0
  // returns false. Values are compared, not indexes, as index order says nothing about speed.
  if (m_state & kUpdatesOn) {
    if (m_updateRateIndex == 0) return false;  // already no limit
    const double value = fdd.getUpdateRateValue(index);
    if (value > fdd.getUpdateRateValue(m_updateRateIndex)) {
      setUpdatePeriod(updatePeriodOf(value), index);
      return true;
    }
    return false;
  }
  // With updates off nobody else is being served, so the requested rate is taken as it is, even if
  // it is lower than the stored one.
  setUpdatePeriod(updatePeriodOf(fdd.getUpdateRateValue(index)), index);
  return true;
}

// The rate in effect from every active subscriber: the highest rate value asked for, no limit
// as soon as one asks for none; of equal values the first met wins.
bool AttributeInstance::calcUpdateRate(const FDDdataModel& fdd) {
  if (!isOwned()) return false;
  // With updates off no request counts, and a leftover rate is dropped to no limit. The return
  // value tells whether the rate index changed, here as on the other paths.
  if (!(m_state & kUpdatesOn)) {
    if (m_updateRateIndex == 0) return false;
    setUpdatePeriod(0, 0);
    return true;
  }
  std::uint32_t best = 0;
  double bestValue = 0.0;
  bool noLimit = false;
  auto consider = [&](std::uint32_t index) {
    if (index == 0) {
      noLimit = true;
      return;
    }
    if (index == best) return;
    const double value = fdd.getUpdateRateValue(index);
    if (value > bestValue) {
      best = index;
      bestValue = value;
    }
  };
  // Passive entries keep their requested rate but do not count. With active requests for 2.0 and
  // 5.0 and a passive one for 10.0, the result is 5.0 and a period of 200000.
  for (const auto& p : m_properties) {
    if (!p.active) continue;
    consider(p.updateRateIndex);
    if (noLimit) break;
  }
  // Region addressees count only while kViaActiveRegion is set, so callers must bring that bit up
  // to date before calling. The walk starts with the cursor at -1 and stops at handle 0.
  if (!noLimit && (m_state & kViaActiveRegion)) {
    if (const auto* ddm = ownedDDM()) {
      int cursor = -1;
      std::uint32_t rate = 0;
      while (!noLimit && ddm->getNextAddresseeViaActive(cursor, rate) != 0) consider(rate);
    }
  }
  // `best` also stays 0 when no active request has a value above zero, and that case is treated as
  // no limit too.
  if (noLimit || best == 0) {
    if (m_updateRateIndex == 0) return false;
    setUpdatePeriod(0, 0);
    return true;
  }
  if (best == m_updateRateIndex) return false;
  setUpdatePeriod(updatePeriodOf(bestValue), best);
  return true;
}

// `index` carries the requested rate in and, when true is returned, the rate in effect out. The
// two can differ: a request for 2.0 while 5.0 is in effect comes back with the index of 5.0. A
// repeated identical request returns false.
bool AttributeInstance::setSubscriber(const FDDdataModel& fdd, std::uint32_t federate, bool active,
                                      std::uint32_t& index, std::uint32_t& flags, const RecordLog& log) {
  flags = 0;
  if (!isFederateHandle(federate)) {
    log.refusedFederate("AttributeInstance.setSubscriber", ltxt::ATTRIBUTE_SUBSCRIBER_REFUSED, federate);
    return false;
  }
  if (!isOwned()) return false;
  // The federate moves from the subscribers with regions, if it was one.
  std::uint32_t moved = 0;
  // Moving the federate out first keeps it from being counted in both lists. What that did to the
  // updates lands in `moved`, not yet in `flags`, because the steps below may undo it.
  removeUpdateRegionsSubscriber(fdd, federate, moved);
  if (moved & kRateChanged) flags |= kRateChanged;

  // Updates turned on by an active subscriber; not reported when the move just turned them off.
  auto turnOn = [&]() {
    if (m_state & kUpdatesOn) return;
    m_state |= kUpdatesOn;
    // If the move turned updates off and this request turns them on again, the caller sees no net
    // change, so neither event is reported.
    if (moved != kUpdatesTurnedOff) flags |= kUpdatesTurnedOn;
  };

  AttributeProperties* e = findProperty(federate);
  if (!e) {
    // Makes room for four more entries at a time, so a short subscriber list does not reallocate
    // on each addition.
    if (m_properties.size() == m_properties.capacity()) m_properties.reserve(m_properties.capacity() + 4);
    m_properties.push_back(AttributeProperties{federate, active, index});
    flags |= kSubscriberAdded;
    if (active) {
      // The rate must be settled before turnOn(). UpdateRateToAdd reads kUpdatesOn to see whether
      // others are served; with the bit already set and index 0 stored, it would take the rate for
      // unlimited and ignore the request.
      const bool raised = UpdateRateToAdd(fdd, index);
      turnOn();
      if (raised) flags |= kRateChanged;
    } else {
      // A passive newcomer turns nothing on, so if the move stopped the updates, that is still
      // true and has to be reported.
      flags |= moved;
    }
    index = m_updateRateIndex;
    return true;
  }

  if (active) {
    if (!e->active) {
      const bool raised = UpdateRateToAdd(fdd, index);
      e->active = true;
      e->updateRateIndex = index;
      turnOn();
      if (raised) flags |= kRateChanged;
    } else if (e->updateRateIndex == index) {
      return false;
    } else if (e->updateRateIndex == m_updateRateIndex) {
      // This entry's old rate is the one in effect, so the rate may have to fall, which
      // UpdateRateToAdd cannot do. The new index is stored first because calcUpdateRate reads it
      // from the entry.
      e->updateRateIndex = index;
      if (calcUpdateRate(fdd)) flags |= kRateChanged;
    } else {
      // Some other rate governs here, so this request can raise the rate but has no part in
      // lowering it.
      const bool raised = UpdateRateToAdd(fdd, index);
      e->updateRateIndex = index;
      if (raised) flags |= kRateChanged;
    }
    index = m_updateRateIndex;
    return true;
  }

  if (!e->active) {
    // A passive entry only remembers its new rate; the rate in effect and the flags stay as they
    // are.
    if (e->updateRateIndex == index) return false;
    e->updateRateIndex = index;
    index = m_updateRateIndex;
    return true;
  }
  const std::uint32_t oldIndex = e->updateRateIndex;
  // The entry must be passive before anyActiveProperty() and calcUpdateRate() run, or it would
  // still count and keep the updates or its old rate alive.
  e->active = false;
  e->updateRateIndex = index;
  if ((m_state & (kViaActiveRegion | kUpdatesOn)) == kUpdatesOn && !anyActiveProperty()) {
    turnUpdatesOff();
    flags |= kUpdatesTurnedOff;
  } else if (m_updateRateIndex != 0 && m_updateRateIndex == oldIndex) {
    if (calcUpdateRate(fdd)) flags |= kRateChanged;
  }
  index = m_updateRateIndex;
  return true;
}

bool AttributeInstance::removeSubscriberWoRegions(const FDDdataModel& fdd, std::uint32_t federate,
                                                  std::uint32_t& flags) {
  flags = 0;
  if (!isOwned()) return false;
  auto it = m_properties.begin();
  while (it != m_properties.end() && it->federate != federate) ++it;
  if (it == m_properties.end()) return false;
  // The entry is copied because erase() invalidates the iterator, and its activity and rate are
  // needed afterwards.
  const AttributeProperties removed = *it;
  m_properties.erase(it);
  // Updates stop only when neither an active region nor an active entry needs them. Then the rate
  // is already reset, so the recalculation below is skipped.
  if ((m_state & (kViaActiveRegion | kUpdatesOn)) == kUpdatesOn && !anyActiveProperty()) {
    turnUpdatesOff();
    flags |= kUpdatesTurnedOff;
    return true;
  }
  if (removed.active && removed.updateRateIndex == m_updateRateIndex && removed.updateRateIndex != 0 &&
      calcUpdateRate(fdd))
    flags |= kRateChanged;
  return true;
}

bool AttributeInstance::setUpdateRegionsSubscriber(const FDDdataModel& fdd, std::uint32_t federate,
                                                   std::uint32_t& flags, const RecordLog& log) {
  flags = 0;
  if (!isFederateHandle(federate)) {
    log.refusedFederate("AttributeInstance.setUpdateRegionsSubscriber", ltxt::ATTRIBUTE_REGION_SUBSCRIBER_REFUSED,
                        federate);
    return false;
  }
  if (!isOwned()) return false;
  // The federate leaves the list without regions, and `flags` reports what that did to updates and
  // rate. Joining the region list turns nothing on by itself; that happens in
  // setAddresseeWithRegions().
  removeSubscriberWoRegions(fdd, federate, flags);
  return makeOwnedDDM()->setUpdateRegionsSubscriber(federate);
}

bool AttributeInstance::removeUpdateRegionsSubscriber(const FDDdataModel& fdd, std::uint32_t federate,
                                                      std::uint32_t& flags) {
  flags = 0;
  auto* ddm = ownedDDM();
  if (!ddm) return false;
  bool viaActive = false;
  std::uint32_t rate = 0;
  // The addressee entry goes first, handing back its rate and whether it was reached through an
  // active region. Both are needed below to decide if the rate must be recalculated.
  const bool wasAddressee = ddm->removeAddressee(federate, viaActive, rate);
  if (!ddm->removeUpdateRegionsSubscriber(federate)) return false;
  if ((m_state & kUpdatesOn) && (m_state & kViaActiveRegion) && !ddm->hasAddresseeViaActive()) {
    // Cleared before calcUpdateRate(), which uses this bit to decide whether to walk the region
    // addressees.
    m_state &= ~kViaActiveRegion;
    if (!anyActiveProperty()) {
      turnUpdatesOff();
      flags |= kUpdatesTurnedOff;
      return true;
    }
  }
  if (wasAddressee && viaActive && rate == m_updateRateIndex && rate != 0 && calcUpdateRate(fdd))
    flags |= kRateChanged;
  return true;
}

bool AttributeInstance::setAddresseeWithRegions(const FDDdataModel& fdd, std::uint32_t federate,
                                                bool viaActiveRegion, std::uint32_t& index, std::uint32_t& flags,
                                                const RecordLog& log) {
  flags = 0;
  if (!isFederateHandle(federate)) {
    log.refusedFederate("AttributeInstance.setAddresseeWithRegions", ltxt::ATTRIBUTE_ADDRESSEE_REFUSED, federate);
    return false;
  }
  auto* ddm = ownedDDM();
  if (!ddm) return false;
  bool isNew = false, oldViaActive = false;
  std::uint32_t oldIndex = 0;
  // The record returns the entry's previous activity and rate, and the branches below compare
  // these with the new ones. `index` still holds the requested rate until it is overwritten at the
  // end.
  if (!ddm->setAddressee(federate, viaActiveRegion, index, isNew, oldViaActive, oldIndex)) {
    index = m_updateRateIndex;
    return false;
  }
  // Reached through an active region: the rate may grow and updates come on.
  auto reachActive = [&]() {
    // As in setSubscriber(), the rate is settled before kUpdatesOn is set, because UpdateRateToAdd
    // behaves differently once that bit is on.
    const bool raised = UpdateRateToAdd(fdd, index);
    m_state |= kViaActiveRegion;
    if (!(m_state & kUpdatesOn)) {
      m_state |= kUpdatesOn;
      flags |= kUpdatesTurnedOn;
    }
    if (raised) flags |= kRateChanged;
  };
  if (isNew) {
    flags |= kSubscriberAdded;
    if (viaActiveRegion) reachActive();
  } else if (viaActiveRegion) {
    if (!oldViaActive) {
      reachActive();
    } else if (oldIndex == m_updateRateIndex) {
      m_state |= kViaActiveRegion;
      if (calcUpdateRate(fdd)) flags |= kRateChanged;
    } else {
      m_state |= kViaActiveRegion;
      if (UpdateRateToAdd(fdd, index)) flags |= kRateChanged;
    }
  } else if (oldViaActive) {
    bool turnedOff = false;
    if (!ddm->hasAddresseeViaActive()) {
      m_state &= ~kViaActiveRegion;
      if (!anyActiveProperty()) {
        turnUpdatesOff();
        flags |= kUpdatesTurnedOff;
        turnedOff = true;
      }
    }
    // After turnUpdatesOff() the rate is already reset, so a recalculation is due only if updates
    // go on and this addressee's old rate was in effect.
    if (!turnedOff && m_updateRateIndex != 0 && m_updateRateIndex == oldIndex && calcUpdateRate(fdd))
      flags |= kRateChanged;
  }
  index = m_updateRateIndex;
  return true;
}

bool AttributeInstance::removeAddresseeWithRegions(const FDDdataModel& fdd, std::uint32_t federate,
                                                   std::uint32_t& index, std::uint32_t& flags) {
  flags = 0;
  auto* ddm = ownedDDM();
  if (!ddm) return false;
  bool viaActive = false;
  std::uint32_t rate = 0;
  // Only the addressee entry is removed; the federate stays in the list of subscribers with
  // regions. removeUpdateRegionsSubscriber() drops both.
  const bool removed = ddm->removeAddressee(federate, viaActive, rate);
  // With kViaActiveRegion clear, no addressee contributes to the rate, so neither the updates nor
  // the rate can change.
  if (!removed || !(m_state & kViaActiveRegion)) {
    index = m_updateRateIndex;
    return removed;
  }
  if (!ddm->hasAddresseeViaActive()) {
    m_state &= ~kViaActiveRegion;
    if (!anyActiveProperty()) {
      turnUpdatesOff();
      flags |= kUpdatesTurnedOff;
      index = m_updateRateIndex;
      return true;
    }
  }
  if (viaActive && rate == m_updateRateIndex && rate != 0 && calcUpdateRate(fdd)) flags |= kRateChanged;
  index = m_updateRateIndex;
  return true;
}

bool AttributeInstance::removeSubscriber(const FDDdataModel& fdd, std::uint32_t federate, std::uint32_t& index,
                                         std::uint32_t& flags) {
  bool removed = removeSubscriberWoRegions(fdd, federate, flags);
  // The second removal resets `flags`, which loses nothing: it runs only when the first found no
  // entry and so left them at 0.
  if (!removed) removed = removeUpdateRegionsSubscriber(fdd, federate, flags);
  index = m_updateRateIndex;
  return removed;
}

// ---- ownership transitions ---------------------------------------------------------------------

bool AttributeInstance::setOwnershipAcquiring() {
  if (m_state & (kOwned | kAcquiring)) return false;
  // A firm acquisition replaces mere willingness. The reverse is refused:
  // setOwnershipWillingToAcqure() returns false while acquiring.
  m_state = (m_state | kAcquiring) & ~kWillingToAcquire;
  return true;
}

bool AttributeInstance::setOwnershipWillingToAcqure() {
  if (m_state & (kOwned | kAcquiring | kWillingToAcquire)) return false;
  m_state |= kWillingToAcquire;
  return true;
}

bool AttributeInstance::setOwnershipTryingToCancelAcquiring() {
  if (!(m_state & kAcquiring) || (m_state & kTryingToCancelAcquisition)) return false;
  m_state |= kTryingToCancelAcquisition;
  return true;
}

void AttributeInstance::cancelOwnershipAcquisitionPending() { m_state &= ~kAcquisitionBits; }

bool AttributeInstance::setWaitingForNewOwner() {
  if (!isOwned() || (m_state & kDivestitureField)) return false;
  // Starting to divest also settles a pending release request, so that bit is dropped in the same
  // step.
  m_state = (m_state & ~(kDivestitureField | kReleaseRequested)) | kDivestingWaiting;
  return true;
}

bool AttributeInstance::setCompetingDivestiture() {
  const std::uint32_t field = m_state & kDivestitureField;
  // A confirmation can be requested only during a divestiture, and not twice in a row. After
  // cancelCompetingDivestiture() it can be requested again.
  if (field == 0 || field == kDivestingConfirmRequested) return false;
  m_state |= kDivestingConfirmRequested;
  return true;
}

bool AttributeInstance::cancelCompetingDivestiture() {
  if ((m_state & kDivestitureField) != kDivestingConfirmRequested) return false;
  m_state = (m_state & ~kDivestitureField) | kDivestingConfirmCancelled;
  return true;
}

bool AttributeInstance::cancelOwnershipDivesting() {
  if (!(m_state & kDivestitureField)) return false;
  m_state &= ~kDivestitureField;
  return true;
}

bool AttributeInstance::setOwnershipReleaseRequested() {
  if (!isOwned() || (m_state & kReleaseRequested)) return false;
  m_state |= kReleaseRequested;
  return true;
}

bool AttributeInstance::cancelOwnershipReleaseRequested() {
  if (!(m_state & kReleaseRequested)) return false;
  m_state &= ~kReleaseRequested;
  return true;
}

// ---- subscriber side ---------------------------------------------------------------------------

bool AttributeInstance::setForeignOwner(const FDDdataModel& fdd, std::uint32_t owner, bool active,
                                        std::uint32_t index, bool dropSubscriptionRegionSet) {
  if (isOwned()) return false;
  m_state |= kSubscribed | kInScope;
  if (active)
    m_state |= kActiveSubscription;
  else
    m_state &= ~kActiveSubscription;
  if (m_properties.empty()) {
    m_properties.push_back(AttributeProperties{owner, active, index});
  } else {
    // For an owner already recorded the rate and entry are left alone and false is returned, but
    // the subscription bits above have been updated by then.
    if (m_properties.front().federate == owner) return false;
    m_properties.front() = AttributeProperties{owner, active, index};
  }
  setUpdatePeriod(fdd, index);
  m_lastDeliveryTime = 0;
  if (dropSubscriptionRegionSet) makeUnownedDDM()->setSubscriptionRegionSet(nullptr);
  return true;
}

bool AttributeInstance::setForeignOwner(std::uint32_t owner, SubscriptionRegionSet* set) {
  if (isOwned()) return false;
  makeUnownedDDM()->setSubscriptionRegionSet(set);
  if (m_properties.empty()) {
    m_properties.push_back(AttributeProperties{owner, true, 0});
  } else {
    if (m_properties.front().federate == owner) return false;
    // Only the handle changes; the entry keeps its earlier activity and rate index. A newly made
    // entry starts as active with no rate limit.
    m_properties.front().federate = owner;
  }
  m_state |= kSubscribed;
  if (set)
    m_state &= ~kScopeBits;  // scope follows from the regions, later
  else
    m_state |= kInScope;
  m_lastDeliveryTime = 0;
  setUpdatePeriod(0, 0);
  return true;
}

bool AttributeInstance::removeForeignOwner(bool* wasInScope) {
  if (wasInScope) *wasInScope = false;
  if (isOwned() || m_properties.empty()) return false;
  // Read before the next line clears the bits, so the caller can tell whether the attribute has
  // just gone out of scope.
  if (wasInScope) *wasInScope = (m_state & kScopeBits) != 0;
  m_state &= ~kScopeBits;
  // An entry with handle 0 names no owner, so there is nothing to remove and the entry stays,
  // though the scope bits are already cleared.
  if (m_properties.front().federate == 0) return false;
  if (auto* ddm = unownedDDM()) {
    // The remote region data described the owner that is leaving. The subscription region set
    // belongs to this side and is kept for the next owner.
    ddm->setDefaultRemoteUpdateRegionUsed(false);
    ddm->setRemoteUpdateRegionSet(nullptr);
  }
  m_properties.erase(m_properties.begin());
  return true;
}

bool AttributeInstance::changeForeignOwner(std::uint32_t owner, bool* wasInScope) {
  if (wasInScope) *wasInScope = false;
  if (isOwned() || m_properties.empty() || m_properties.front().federate == owner) return false;
  m_properties.front().federate = owner;
  if (auto* ddm = unownedDDM()) {
    ddm->setDefaultRemoteUpdateRegionUsed(false);
    ddm->setRemoteUpdateRegionSet(nullptr);
    // Without subscription regions, scope does not depend on the owner's regions, so it survives
    // the change and `wasInScope` stays false.
    if (ddm->getSubscriptionRegionSet()) {
      // The new owner's regions have yet to arrive.
      if (wasInScope) *wasInScope = (m_state & kScopeBits) != 0;
      m_state &= ~kScopeBits;
    }
  }
  return true;
}

// The return value covers any change in scope, activity or rate, while `becameInScope` reports
// only the step into scope. Changing just the rate returns true with `becameInScope` false.
bool AttributeInstance::setInScope(const FDDdataModel& fdd, bool active, std::uint32_t index, bool& becameInScope) {
  becameInScope = false;
  if (isOwned()) return false;
  bool changed = false;
  if (!(m_state & kInScope)) {
    m_state |= kInScope;
    becameInScope = true;
    changed = true;
  }
  if (active && !(m_state & kActiveSubscription)) {
    m_state |= kActiveSubscription;
    changed = true;
  } else if (!active && (m_state & kActiveSubscription)) {
    m_state &= ~kActiveSubscription;
    changed = true;
  }
  if (index != m_updateRateIndex) {
    setUpdatePeriod(fdd, index);
    changed = true;
  }
  return changed;
}

bool AttributeInstance::setOutOfScope() {
  if (!(m_state & kInScope)) return false;
  m_state &= ~kScopeBits;
  return true;
}

// ---- saved form --------------------------------------------------------------------------------
//   u32 state (bit 31: a DDM record follows), u16 rate index, u16 n, n × {u16 federate,
//   u16 rate index}, ceil(n/8) active bits (none when n is 0), then the DDM record's block.

std::uint32_t AttributeInstance::savedSize() const {
  const auto n = static_cast<std::uint32_t>(m_properties.size());
  // The 8 is the fixed head: 4 bytes of state, 2 of rate index and 2 of count. Nine entries
  // without a DDM record take 8 + 36 + 2 = 46 bytes.
  return 8 + 4 * n + maskBytes(n) + (m_ddm ? m_ddm->savedSize() : 0);
}

std::uint32_t AttributeInstance::save(void* buffer, std::uint32_t size) const {
  const std::uint32_t need = savedSize();
  // A buffer that is too small yields the needed size negated in unsigned arithmetic: for 46 bytes
  // the result is 4294967250, and negating it again gives 46. The result 0 is kept for failure.
  if (size < need) return 0u - need;
  // Entries are one per federate (at most 1000), so n and the handles fit in 16 bits.
  if (m_properties.size() > 0xFFFF) return 0;
  ByteWriter w(buffer, size);
  w.write(static_cast<std::uint32_t>(m_state | (m_ddm ? kSavedWithDDM : 0)));
  w.write(static_cast<std::uint16_t>(m_updateRateIndex));
  w.write(static_cast<std::uint16_t>(m_properties.size()));
  for (const auto& p : m_properties) {
    w.write(static_cast<std::uint16_t>(p.federate));
    w.write(static_cast<std::uint16_t>(p.updateRateIndex));
  }
  if (!m_properties.empty()) {
    // The mask starts at zero, so the unused bits of its last byte are always written as 0.
    std::vector<unsigned char> mask(maskBytes(static_cast<std::uint32_t>(m_properties.size())), 0);
    for (std::size_t i = 0; i < m_properties.size(); ++i)
      if (m_properties[i].active) setBitToBitmask(mask.data(), static_cast<unsigned>(i), true);
    w.writeBytes(mask.data(), mask.size());
  }
  if (!w.ok()) return 0;
  std::uint32_t written = static_cast<std::uint32_t>(w.offset());
  if (m_ddm) {
    const std::uint32_t ddmSize = m_ddm->savedSize();
    const std::uint32_t n = m_ddm->save(static_cast<unsigned char*>(buffer) + written, size - written);
    // The block must be exactly as long as announced, which also catches the record's own error
    // results.
    if (n != ddmSize) return 0;
    written += n;
  }
  return written == need ? need : 0;
}

// Besides short data, these are damage: on the owner side a subscriber outside 1..1000 or
// listed twice; on the subscriber side more than one entry, or an owner that is neither none,
// a federate nor the RTI.
std::uint32_t AttributeInstance::restore(const void* data, std::uint32_t size, const FDDdataModel& fdd) {
  // Any failure below leaves the instance cleared, not half filled: the data is gathered in locals
  // and moved into the members only after the last check.
  clear();
  ByteReader r(data, size);
  std::uint32_t state = 0;
  std::uint16_t index = 0, n = 0;
  if (!r.read(state) || !r.read(index) || !r.read(n)) return 0;
  const bool owned = state & kOwned;
  // An unowned attribute has at most one entry, its owner, and getForeignOwner() looks only at the
  // front.
  if (!owned && n > 1) return 0;
  std::vector<AttributeProperties> properties;
  if (n != 0) {
    const unsigned char* entries = r.take(4u * n);
    const unsigned char* mask = r.take(maskBytes(n));
    if (!entries || !mask) return 0;
    properties.reserve(n);
    std::bitset<kMaxFederateHandle + 1> seen;
    // The block was taken as exactly 4 * n bytes, so the reads in the loop cannot run short and
    // their results need no test.
    ByteReader e(entries, 4u * n);
    for (std::uint16_t i = 0; i < n; ++i) {
      std::uint16_t federate = 0, rate = 0;
      e.read(federate);
      e.read(rate);
      if (owned) {
        // The range test must come first: std::bitset::test throws for a position outside the set.
        if (!isFederateHandle(federate) || seen.test(federate)) return 0;
        seen.set(federate);
      } else if (!isOwnerHandle(federate)) {
        return 0;
      }
      properties.push_back(AttributeProperties{federate, isBitSet(mask, i), rate});
    }
  }
  std::unique_ptr<AttributeInstanceDDMinfo> ddm;
  if (state & kSavedWithDDM) {
    // Bit 31 exists only in the saved form. It is stripped here so that it never reaches m_state.
    state &= ~kSavedWithDDM;
    // The variant has to follow the owned bit, or ownedDDM() and unownedDDM() would not find the
    // record afterwards.
    if (owned)
      ddm = std::make_unique<OwnedAttributeInstanceDDMinfo>();
    else
      ddm = std::make_unique<UnownedAttributeInstanceDDMinfo>();
    const std::uint32_t used = ddm->restore(r.current(), static_cast<std::uint32_t>(r.remaining()));
    if (used == 0 || used > r.remaining()) return 0;
    r.skip(used);
  }
  m_state = state;
  // The period itself is not saved. It is worked out again from the rate index, so it follows the
  // rate values of the FDD passed in.
  setUpdatePeriod(fdd, index);
  m_properties = std::move(properties);
  m_ddm = std::move(ddm);
  // Returns the number of bytes used, so a caller can go on reading right after this block.
  return static_cast<std::uint32_t>(r.offset());
}

}  // namespace zorv
