// Filtering by region overlap on the receiving side: a reflected attribute, a provide request
// with regions and an interaction with regions reach the federate only where the sender's
// regions meet its own. The object manager calls these with the LRC mutex held.
#include <memory>

#include "fdd/FDDmanager.h"
#include "lrc/core/LRC.h"
#include "lrc/ddm/DDM.h"
#include "lrc/ddm/RegionCopies.h"
#include "lrc/objects/AttributeInstance.h"
#include "lrc/objects/ObjectInstanceLRC.h"
#include "messages/MsgAttributeValues.h"
#include "messages/MsgRawData.h"
#include "runtime/Logger.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

// Decides on the receiving side what the sender's regions let through. A reflected attribute names
// its region set by identifier and is tested against the set already recorded for that attribute,
// while a provide request and an interaction carry their regions as bytes, which are read into a
// temporary copy and checked with readAll before a region in it is used. Cases where one side has
// no regions are settled without an overlap test. Bytes that cannot be read are logged and end in
// a refusal, so the caller sees the same result as for regions that do not meet.
bool DDM::passesRegionTest(const ObjectInstanceLRC& object, const AttributeInstance& attribute, std::uint32_t handle,
                           const MsgAttributeValues& message, RemoteUpdateRegionSet*& matched, const char* source) {
  (void)object;
  if (!attribute.getDDMinfo()) return true;
  SubscriptionRegionSet* s = attribute.getSubscriptionRegionSet();
  // Identifier 0 stands for an update without a region set; a message of another type than 88 is
  // treated the same way.
  const std::uint64_t x = message.getType() == 88 ? message.getRegionSetId() : 0;
  std::uint32_t rate = 0;
  // Without sender regions there is nothing to intersect, so one non-empty subscribed region is
  // enough; a subscription whose regions are all empty still blocks the value.
  if (x == 0) return !s || s->hasNonEmptyRegion(rate);
  if (!s) return true;
  RemoteUpdateRegionSet* r = attribute.getRemoteUpdateRegionSet();
  Logger* logger = m_lrc->logger();
  if (!r) {
    if (logger)
      logger->logMessage(source, Logger::SEVERITY_DEBUG, m_lrc->strings(), ltxt::REMOTE_SET_MISSING,
                         static_cast<unsigned long long>(x), message.getObject(), message.getSourceFederate());
    return false;
  }
  // The recorded set may differ from the one the update was sent with. Testing against it would
  // answer for the wrong regions, so the value is dropped.
  if (r->getIdentifier() != x) {
    if (logger)
      logger->logMessage(source, Logger::SEVERITY_DEBUG, m_lrc->strings(), ltxt::REMOTE_SET_MISMATCH,
                         message.getSourceFederate(), static_cast<unsigned long long>(x), handle, message.getObject(),
                         static_cast<unsigned long long>(r->getIdentifier()));
    return false;
  }
  // Handed out before the overlap test, so the caller gets the set even when the result is false.
  // The earlier returns leave the caller's pointer untouched.
  matched = r;
  bool active = false;
  return s->isIntersected(r, fdd(), active, rate);
}

bool DDM::filterAttributesToProvide(ObjectInstanceLRC& object, const MsgRawData& request,
                                    std::set<std::uint32_t>& attributes) {
  attributes.clear();
  unsigned objectHandle = 0, regionLength = 0, tagLength = 0;
  const FDDmanager* f = fdd();
  if (!f || !request.getInt(0, objectHandle) || !request.getInt(1, regionLength) || !request.getInt(2, tagLength))
    return false;
  // Order matters in the check below: regionLength is compared first, so the subtraction cannot
  // wrap. With 10 data bytes, 8 of regions and a tag of 3, the test is 3 <= 2 and the request is
  // refused.
  const unsigned dataLength = request.getDataLength();
  const char* data = request.getData();
  // The lengths are checked against the data block before any form is read, and the whole walk
  // must use exactly the announced bytes.
  bool readable = regionLength <= dataLength && tagLength <= dataLength - regionLength &&
                  (regionLength == 0 || data != nullptr);
  // This copy only proves that the bytes can be read; the copies used for testing are built per
  // group with that group's space.
  if (readable && regionLength != 0) {
    RemoteUpdateRegionSetCopy probe(regionLength, data, {});
    readable = probe.readAll();
  }
  if (!readable) {
    if (Logger* logger = m_lrc->logger())
      logger->logMessage("DDM::filterAttributesToProvide", Logger::SEVERITY_WARNING, m_lrc->strings(),
                         ltxt::PROVIDE_REGIONS_UNREADABLE, objectHandle, request.getSourceFederate(), regionLength);
    return false;
  }
  std::vector<std::uint32_t> requested;
  for (unsigned i = 3, n = request.getIntCount(); i < n; ++i) {
    unsigned a = 0;
    if (request.getInt(i, a)) requested.push_back(a);
  }
  std::vector<std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>>> groups;
  f->partitionAttrSetByDefSpace(requested, groups);
  for (const auto& group : groups) {
    // Built when the first attribute of the group needs it and then shared, because the copy
    // depends on group.second.
    std::unique_ptr<RemoteUpdateRegionSetCopy> regions;
    UpdateRegionSet* lastSet = nullptr;
    bool lastAnswer = false;
    for (std::uint32_t a : group.first) {
      AttributeInstance* ai = object.getAttributeInstance(*f, a);
      if (!ai || !ai->isOwned()) continue;
      UpdateRegionSet* u = ai->getUpdateRegionSet();
      // An owned attribute without an update region set is not tied to regions, so it is provided
      // whatever the request names.
      if (!u) {
        attributes.insert(a);
        continue;
      }
      // Neighbours sharing a set reuse the answer. For sets U, U, V, U the overlap is worked out
      // three times, since only the last set is remembered.
      if (u != lastSet) {
        lastSet = u;
        lastAnswer = false;
        if (regionLength != 0) {
          if (!regions) regions = std::make_unique<RemoteUpdateRegionSetCopy>(regionLength, data, group.second);
          for (std::uint32_t i = 0; !lastAnswer && i < regions->countRegions(); ++i)
            for (RegionRealization* mine : u->getRealizations())
              if (regions->getRegion(i)->isIntersected(mine, f)) {
                lastAnswer = true;
                break;
              }
        }
      }
      if (lastAnswer) attributes.insert(a);
    }
  }
  // True means that the request was readable; the attribute set may still be empty.
  return true;
}

RemoteUpdateRegionSetCopy* DDM::testInteractionRegionSetIntersection(std::uint32_t interactionClass,
                                                                     IntSubscriptionRegionSet* subscription,
                                                                     std::uint32_t length, const void* forms,
                                                                     std::uint32_t sender) const {
  const FDDmanager* f = fdd();
  // Null tells the caller to drop the interaction. Otherwise the caller owns the returned copy,
  // also in this case of an interaction sent without regions.
  if (length == 0) {
    if (subscription && !subscription->hasNonEmptyRegion()) return nullptr;
    return new RemoteUpdateRegionSetCopy(nullptr);
  }
  if (!f) return nullptr;
  std::vector<std::uint32_t> space;
  f->getInteractionDefaultSpace(interactionClass, space);
  // A length without bytes gives no copy and is handled as unreadable.
  auto copy = forms ? std::make_unique<RemoteUpdateRegionSetCopy>(length, forms, space) : nullptr;
  if (!copy || !copy->readAll()) {
    if (Logger* logger = m_lrc->logger())
      logger->logMessage("DDM::testInteractionRegionSetIntersection", Logger::SEVERITY_WARNING, m_lrc->strings(),
                         ltxt::INTERACTION_REGIONS_UNREADABLE, interactionClass, sender);
    return nullptr;
  }
  bool active = false;
  if (subscription && !subscription->isIntersected(copy.get(), f, active)) return nullptr;
  return copy.release();
}

}  // namespace zorv
