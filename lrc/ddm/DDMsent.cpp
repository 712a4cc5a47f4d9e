// Reflections judged by the regions they were sent with. An owner's update names its update
// region set and that set's version, and a version names one state of the set's attributes,
// regions and bounds; the owner tells each addressee that state (message 129) before the first
// update that names it. This side keeps, per sender and set, the states it was told, for as
// long as updates may still name them, and judges each reflection once, when it comes, against
// the state it names and the subscription regions in force then. Caller holds the LRC mutex.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fdd/FDDmanager.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/ddm/DDM.h"
#include "lrc/ddm/RegionCopies.h"
#include "lrc/objects/AttributeInstance.h"
#include "lrc/objects/OMmgrLRC.h"
#include "lrc/objects/ObjectInstanceLRC.h"
#include "messages/MsgAttributeValues.h"
#include "messages/RegionVerdict.h"
#include "runtime/Logger.h"
#include "runtime/linux_gates.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {

// Versions wrap; of two versions near each other, the one ahead is the later.
bool later(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) > 0; }

// Whether any region of the set as sent meets any region of the subscription.
bool meets(const RemoteUpdateRegionSetCopy& sent, const SubscriptionRegionSet& subscription, const FDDmanager* fdd) {
  for (const SubscriptionRegionSet::SubRegPar& mine : subscription.getRegions())
    for (std::uint32_t i = 0; i < sent.countRegions(); ++i)
      if (sent.getRegion(i)->isIntersected(mine.realization, fdd)) return true;
  return false;
}


// A set's versions, oldest first: the farthest behind its latest (versions wrap around).
template <class Set>
std::vector<std::uint32_t> oldestFirst(const Set& set) {
  std::vector<std::uint32_t> order;
  order.reserve(set.versions.size());
  for (const auto& v : set.versions) order.push_back(v.first);
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return set.latest - a > set.latest - b; });
  return order;
}
}  // namespace

void DDM::recordSentSet(std::uint32_t sender, const SetHeaderForm& header, const RealizationPairs& pairs,
                        const WayTrailer& ways) {
  const std::uint64_t now = OsGetTimeCountMks();
  pruneSentSets(now);
  auto found = m_sentSets.find({sender, header.identifier});
  const bool fresh = found == m_sentSets.end();
  if (fresh && m_sentSets.size() >= kMaxSentSets) {
    // However many sets the senders announce, this federate's memory stays bounded: the set is
    // not kept, and updates that name it wait until they run out.
    m_sentSetsPruned = 0;
    pruneSentSets(now);
    if (m_sentSets.size() >= kMaxSentSets) {
      if (Logger* logger = m_lrc->logger())
        logger->logMessage("DDM::acceptRemoteUpdateRegionSet", Logger::SEVERITY_WARNING, m_lrc->strings(),
                           ltxt::SENT_SETS_FULL, static_cast<unsigned long long>(header.identifier), sender,
                           static_cast<unsigned>(kMaxSentSets));
      return;
    }
  }
  SentSet& set = fresh ? m_sentSets[{sender, header.identifier}] : found->second;
  set.received = now;
  if (ways.told) {
    // No update on a way names a version between the latest it named there before this form and
    // this form's version: those versions are out of that way's reach for good.
    set.waysTold = true;
    for (auto& kept : set.versions) {
      if (!later(header.version, kept.first)) continue;
      for (unsigned way = 0; way < kUpdateWays; ++way)
        if (!((ways.used >> way) & 1u) || later(kept.first, ways.named[way]))
          kept.second.unnamedOn = static_cast<std::uint8_t>(kept.second.unnamedOn | (1u << way));
    }
  }
  auto known = set.versions.find(header.version);
  if (known != set.versions.end()) {
    // Told again (a second addressee's answer, a repeated request): one version is one state.
    if (header.version == set.latest) known->second.supersededAt = 0;
    return;
  }
  SentVersion& version = set.versions[header.version];
  version.regions = std::make_shared<const RemoteUpdateRegionSetCopy>(sender, header, pairs);
  version.attributes.resize(header.count);
  for (std::uint32_t i = 0; i < header.count; ++i) std::memcpy(&version.attributes[i], header.attributes + 4 * i, 4);
  std::sort(version.attributes.begin(), version.attributes.end());
  if (fresh || later(header.version, set.latest)) {
    if (!fresh) set.versions[set.latest].supersededAt = now;
    set.latest = header.version;
  } else {
    // An older state that came behind a newer one: kept for the updates that name it.
    version.supersededAt = now;
  }
  trimSentVersions(sender, header.identifier, set);
}

void DDM::trimSentVersions(std::uint32_t sender, std::uint64_t identifier, SentSet& set) {
  if (set.versions.size() <= kMaxSentVersions) return;
  if (set.waysTold) {
    trimToldWays(sender, identifier, set);
    return;
  }
  // Before any update was judged, one on its way may name any version.
  if (set.named.empty()) return;
  // The sender's updates name its versions in the order it sends them, and each way delivers in
  // that order: on a way where an update named version N came, none still on its way names an
  // older one.
  std::uint32_t floor = set.latest;
  for (const auto& way : set.named)
    if (later(floor, way.second)) floor = way.second;
  // Reflections kept for their instance's discovery or scope came before those judged since, and
  // are judged later by the versions they name.
  std::uint32_t held = 0;
  if (OMmgrLRC* objects = m_stack ? m_stack->objectManager() : nullptr)
    if (objects->oldestParkedVersion(sender, identifier, set.latest, held) && later(floor, held)) floor = held;
  const std::vector<std::uint32_t> order = oldestFirst(set);
  unsigned dropped = 0;
  std::uint32_t first = 0, last = 0;
  for (std::uint32_t v : order) {
    if (set.versions.size() <= kMaxSentVersions || v == set.latest || !later(floor, v)) break;
    if (dropped++ == 0) first = v;
    last = v;
    set.versions.erase(v);
  }
  logVersionsDropped(sender, identifier, first, last, dropped);
}

// With the sender's word on its ways, a version stays while some way can still carry an update
// naming it: one the sender did not rule out for that way and not older than the latest an update
// judged there named. Whatever the ways do, the count stays bounded: a way gone quiet keeps only
// the version it last named.
void DDM::trimToldWays(std::uint32_t sender, std::uint64_t identifier, SentSet& set) {
  std::vector<std::uint32_t> held;
  if (OMmgrLRC* objects = m_stack ? m_stack->objectManager() : nullptr)
    held = objects->parkedVersions(sender, identifier);
  auto reachable = [&](std::uint32_t v, const SentVersion& state) {
    if (v == set.latest || std::find(held.begin(), held.end(), v) != held.end()) return true;
    for (unsigned way = 0; way < kUpdateWays; ++way) {
      if ((state.unnamedOn >> way) & 1u) continue;
      auto named = set.named.find(way);
      if (named == set.named.end() || !later(named->second, v)) return true;
    }
    return false;
  };
  const std::vector<std::uint32_t> order = oldestFirst(set);
  unsigned dropped = 0;
  std::uint32_t first = 0, last = 0;
  for (std::uint32_t v : order) {
    if (set.versions.size() <= kMaxSentVersions) break;
    auto at = set.versions.find(v);
    if (reachable(v, at->second)) continue;
    if (dropped++ == 0) first = v;
    last = v;
    set.versions.erase(at);
  }
  logVersionsDropped(sender, identifier, first, last, dropped);
}

void DDM::logVersionsDropped(std::uint32_t sender, std::uint64_t identifier, std::uint32_t first, std::uint32_t last,
                             unsigned dropped) const {
  if (dropped != 0)
    if (Logger* logger = m_lrc->logger())
      logger->logMessage("DDM::acceptRemoteUpdateRegionSet", Logger::SEVERITY_DEBUG, m_lrc->strings(),
                         ltxt::SENT_VERSIONS_DROPPED, first, last, static_cast<unsigned long long>(identifier), sender,
                         dropped, static_cast<unsigned>(kMaxSentVersions));
}

std::size_t DDM::countSentVersions(std::uint32_t sender, std::uint64_t identifier) const {
  auto set = m_sentSets.find({sender, identifier});
  return set == m_sentSets.end() ? 0 : set->second.versions.size();
}

const DDM::SentVersion* DDM::findSentSet(std::uint32_t sender, std::uint64_t identifier, std::uint32_t version,
                                         SentState& state) const {
  auto set = m_sentSets.find({sender, identifier});
  if (set == m_sentSets.end()) {
    state = SentState::kLater;
    return nullptr;
  }
  auto found = set->second.versions.find(version);
  if (found != set->second.versions.end()) {
    state = SentState::kKnown;
    return &found->second;
  }
  state = later(version, set->second.latest) ? SentState::kLater : SentState::kLost;
  return nullptr;
}

void DDM::pruneSentSets(std::uint64_t now) {
  if (now - m_sentSetsPruned < 1000000) return;
  m_sentSetsPruned = now;
  // An update may name a state for a while after a newer one came (it travels another way),
  // and a state may come before the instance it belongs to is known here.
  const std::uint64_t keep = 2 * std::uint64_t{m_lrc->replyTimeoutUs()};
  for (auto entry = m_sentSets.begin(); entry != m_sentSets.end();) {
    const std::uint32_t sender = entry->first.first;
    SentSet& set = entry->second;
    for (auto v = set.versions.begin(); v != set.versions.end();) {
      if (v->first != set.latest && v->second.supersededAt != 0 && now - v->second.supersededAt > keep)
        v = set.versions.erase(v);
      else
        ++v;
    }
    // The latest state stays while this federate keeps the sender's set; a sender that left
    // sends nothing more.
    const AnotherFederateRegions* record = m_remoteRegions.findFederateRegions(sender);
    const bool kept = record && record->findUpdateRegionSet(entry->first.second);
    const bool member = sender == RemoteRegionList::kRtiFederate || m_lrc->isMemberLocked(sender);
    if (!member || (!kept && now - set.received > keep))
      entry = m_sentSets.erase(entry);
    else
      ++entry;
  }
}

bool DDM::judgeReflection(ObjectInstanceLRC& object, MsgAttributeValues& message) {
  const FDDmanager* f = fdd();
  if (!f) return true;
  const std::uint64_t x = message.getType() == 88 ? message.getRegionSetId() : 0;
  const std::uint32_t version = message.getRegionSetVersion();
  // The RTI's instances: their agent tells its set as the RTI's, but sends the updates of a
  // change under its federate's handle.
  const std::uint32_t sender = (message.getObject() >> 16) == RemoteRegionList::kRtiFederate
                                   ? RemoteRegionList::kRtiFederate
                                   : message.getSourceFederate();
  if (x != 0) {
    auto named = m_sentSets.find({sender, x});
    if (named != m_sentSets.end()) {
      // Time-stamped updates travel their own way, whatever their transportation.
      const std::uint32_t way = updateWayOf(message.isTSO(), message.getTransportationType());
      auto at = named->second.named.emplace(way, version);
      if (!at.second && later(version, at.first->second)) at.first->second = version;
    }
  }
  auto verdict = std::make_unique<RegionVerdict>();
  const SentVersion* sent = nullptr;
  bool looked = false;
  // Every attribute of one message names the same state: one answer per subscription set.
  const SubscriptionRegionSet* lastSet = nullptr;
  bool lastAnswer = false;
  Logger* logger = m_lrc->logger();
  unsigned index = 0, length = 0;
  const void* data = nullptr;
  for (unsigned n = message.getAttributeCount(); n != 0; --n) {
    const std::uint32_t attribute = message.getNextAttribute(index, length, data);
    const AttributeInstance* record = object.getAttributeInstance(*f, attribute);
    if (!record || record->isOwned() || !record->isSubscribed()) continue;
    bool pass = true;
    SubscriptionRegionSet* s = record->getDDMinfo() ? record->getSubscriptionRegionSet() : nullptr;
    std::uint32_t rate = 0;
    if (record->getDDMinfo() && x == 0) {
      // Sent with the default region.
      pass = !s || s->hasNonEmptyRegion(rate);
    } else if (s) {
      if (!looked) {
        looked = true;
        SentState state = SentState::kKnown;
        sent = findSentSet(sender, x, version, state);
        // Its state is on its way: the reflection waits for it.
        if (state == SentState::kLater) return false;
        if (!sent && logger)
          logger->logMessage("DDM::judgeReflection", Logger::SEVERITY_DEBUG, m_lrc->strings(), ltxt::SENT_SET_LOST,
                             message.getObject(), sender, version, static_cast<unsigned long long>(x));
      }
      if (!sent) {
        pass = false;
      } else if (!std::binary_search(sent->attributes.begin(), sent->attributes.end(), attribute)) {
        pass = false;
        if (logger)
          logger->logMessage("DDM::judgeReflection", Logger::SEVERITY_DEBUG, m_lrc->strings(),
                             ltxt::SENT_SET_WITHOUT_ATTRIBUTE, sender, static_cast<unsigned long long>(x), version,
                             attribute, message.getObject());
      } else {
        if (s != lastSet) {
          lastSet = s;
          lastAnswer = meets(*sent->regions, *s, f);
        }
        pass = lastAnswer;
        verdict->sent = sent->regions;
      }
    }
    if (pass) verdict->passed.push_back(attribute);
  }
  std::sort(verdict->passed.begin(), verdict->passed.end());
  message.regionVerdict = std::move(verdict);
  return true;
}

}  // namespace zorv
