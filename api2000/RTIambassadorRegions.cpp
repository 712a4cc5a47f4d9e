// The region-based services of the 2000 RTI ambassador: registration, association,
// subscription, interactions and update requests with regions. Each passes its handles as
// numbers to the region manager (or, for interactions, to the object manager), behind the gate
// of data distribution management: with its switch off the manager does not exist.
#include <cstdint>
#include <set>
#include <vector>

#include "api2000/RTIambassadorImpl.h"
#include "hla/types/HandleFriends.h"
#include "lrc/ddm/DDM.h"
#include "lrc/objects/OMmgrLRC.h"

namespace zorv {

namespace {

// Builds one numeric pair for each pair of the input, in the same order, and merges nothing across
// pairs. With attributes {5, 7} on region {2} and then attribute {5} on region {3}, the result has
// two entries and 5 stands in both. An empty vector gives an empty result.
DdmPairs ddmPairs(const rti1516::AttributeHandleSetRegionHandleSetPairVector& pairs) {
  DdmPairs out;
  out.reserve(pairs.size());
  for (const auto& pair : pairs) {
    // The pair is appended empty and then filled in place through back(), which names this turn's
    // pair until the next turn appends another. A pair whose attribute or region set is empty
    // keeps its place in the result with that half empty, so the manager sees it.
    out.emplace_back();
    for (const auto& a : pair.first) out.back().first.insert(rti1516::AttributeHandleFriend::getId(a));
    for (const auto& r : pair.second) out.back().second.insert(rti1516::RegionHandleFriend::getId(r));
  }
  return out;
}

// Serves the interaction services, where regions apply to the class as a whole and there are no
// attributes to pair them with.
std::set<std::uint64_t> regionIds(const rti1516::RegionHandleSet& regions) {
  std::set<std::uint64_t> ids;
  for (const auto& r : regions) ids.insert(rti1516::RegionHandleFriend::getId(r));
  return ids;
}

}  // namespace

rti1516::ObjectInstanceHandle RTIambassadorImpl::registerObjectInstanceWithRegions(rti1516::ObjectClassHandle theClass, rti1516::AttributeHandleSetRegionHandleSetPairVector const & theAttributeHandleSetRegionHandleSetPairVector) {
  // The gate's result is not tested, so it can refuse only by throwing. It has to stand before
  // regions(), which would otherwise reach for a manager that may not be there.
  gate(Gate::DDM);
  // The null last argument says that the caller gave no instance name; the overload below passes
  // the address of one. The number that comes back is wrapped into a handle.
  return rti1516::ObjectInstanceHandleFriend::create(regions().registerObjectInstanceWithRegions(
      rti1516::ObjectClassHandleFriend::getId(theClass), ddmPairs(theAttributeHandleSetRegionHandleSetPairVector),
      nullptr));
}

// The manager gets a pointer to the caller's string, which is guaranteed only for the duration of
// the call. An empty name still arrives as a non-null pointer and so stays distinct from no name
// at all.
rti1516::ObjectInstanceHandle RTIambassadorImpl::registerObjectInstanceWithRegions(rti1516::ObjectClassHandle theClass, rti1516::AttributeHandleSetRegionHandleSetPairVector const & theAttributeHandleSetRegionHandleSetPairVector, std::wstring const & theObjectInstanceName) {
  gate(Gate::DDM);
  return rti1516::ObjectInstanceHandleFriend::create(regions().registerObjectInstanceWithRegions(
      rti1516::ObjectClassHandleFriend::getId(theClass), ddmPairs(theAttributeHandleSetRegionHandleSetPairVector),
      &theObjectInstanceName));
}

void RTIambassadorImpl::associateRegionsForUpdates(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandleSetRegionHandleSetPairVector const & theAttributeHandleSetRegionHandleSetPairVector) {
  gate(Gate::DDM);
  regions().associateRegionsForUpdates(rti1516::ObjectInstanceHandleFriend::getId(theObject),
                                       ddmPairs(theAttributeHandleSetRegionHandleSetPairVector));
}

void RTIambassadorImpl::unassociateRegionsForUpdates(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandleSetRegionHandleSetPairVector const & theAttributeHandleSetRegionHandleSetPairVector) {
  gate(Gate::DDM);
  // The pairs are converted just as for the association, so the same vector given to both services
  // names the same numbers in the same grouping.
  regions().unassociateRegionsForUpdates(rti1516::ObjectInstanceHandleFriend::getId(theObject),
                                         ddmPairs(theAttributeHandleSetRegionHandleSetPairVector));
}

void RTIambassadorImpl::subscribeObjectClassAttributesWithRegions(rti1516::ObjectClassHandle theClass, rti1516::AttributeHandleSetRegionHandleSetPairVector const & theAttributeHandleSetRegionHandleSetPairVector, bool active, std::wstring const & updateRateDesignator) {
  gate(Gate::DDM);
  regions().subscribeObjectClassAttributesWithRegions(rti1516::ObjectClassHandleFriend::getId(theClass),
                                                      ddmPairs(theAttributeHandleSetRegionHandleSetPairVector), active,
                                                      updateRateDesignator);
}

void RTIambassadorImpl::unsubscribeObjectClassAttributesWithRegions(rti1516::ObjectClassHandle theClass, rti1516::AttributeHandleSetRegionHandleSetPairVector const & theAttributeHandleSetRegionHandleSetPairVector) {
  gate(Gate::DDM);
  // The regions travel along with the attributes, so the manager is told which region sets the
  // unsubscription means and not merely which attributes.
  regions().unsubscribeObjectClassAttributesWithRegions(rti1516::ObjectClassHandleFriend::getId(theClass),
                                                        ddmPairs(theAttributeHandleSetRegionHandleSetPairVector));
}

void RTIambassadorImpl::subscribeInteractionClassWithRegions(rti1516::InteractionClassHandle theClass, rti1516::RegionHandleSet const & theRegionHandleSet, bool active) {
  gate(Gate::DDM);
  regions().subscribeInteractionClassWithRegions(rti1516::InteractionClassHandleFriend::getId(theClass),
                                                 regionIds(theRegionHandleSet), active);
}

void RTIambassadorImpl::unsubscribeInteractionClassWithRegions(rti1516::InteractionClassHandle theClass, rti1516::RegionHandleSet const & theRegionHandleSet) {
  gate(Gate::DDM);
  regions().unsubscribeInteractionClassWithRegions(rti1516::InteractionClassHandleFriend::getId(theClass),
                                                   regionIds(theRegionHandleSet));
}

void RTIambassadorImpl::sendInteractionWithRegions(rti1516::InteractionClassHandle theInteraction, rti1516::ParameterHandleValueMap const & theParameterValues, rti1516::RegionHandleSet const & theRegionHandleSet, rti1516::VariableLengthData const & theUserSuppliedTag) {
  gate(Gate::DDM);
  // Only the class and the regions become numbers here; the parameter values and the tag go on in
  // the interface's own types. The null last argument marks an interaction without a time stamp,
  // for which this overload returns no retraction handle.
  objects().sendInteractionWithRegions(rti1516::InteractionClassHandleFriend::getId(theInteraction),
                                       theParameterValues, regionIds(theRegionHandleSet), theUserSuppliedTag, nullptr);
}

rti1516::MessageRetractionHandle RTIambassadorImpl::sendInteractionWithRegions(rti1516::InteractionClassHandle theInteraction, rti1516::ParameterHandleValueMap const & theParameterValues, rti1516::RegionHandleSet const & theRegionHandleSet, rti1516::VariableLengthData const & theUserSuppliedTag, rti1516::LogicalTime const & theTime) {
  gate(Gate::DDM);
  // The address of the time makes this the time-stamped form of the same send. The number returned
  // becomes the handle that the caller can later give to retract.
  return rti1516::MessageRetractionHandleFriend::create(
      objects().sendInteractionWithRegions(rti1516::InteractionClassHandleFriend::getId(theInteraction),
                                           theParameterValues, regionIds(theRegionHandleSet), theUserSuppliedTag,
                                           &theTime));
}

void RTIambassadorImpl::requestAttributeValueUpdateWithRegions(rti1516::ObjectClassHandle theClass, rti1516::AttributeHandleSetRegionHandleSetPairVector const & theSet, rti1516::VariableLengthData const & theUserSuppliedTag) {
  gate(Gate::DDM);
  const auto* bytes = static_cast<const unsigned char*>(theUserSuppliedTag.data());
  // The region manager takes the tag as a byte vector, so it is copied. A tag without data may
  // have a null pointer; its length then counts as 0 and the range is empty. A tag of three bytes
  // gives the range from bytes to bytes + 3 and a vector of three elements.
  const std::vector<unsigned char> tag(bytes, bytes + (bytes ? theUserSuppliedTag.size() : 0));
  regions().requestAttributeValueUpdateWithRegions(rti1516::ObjectClassHandleFriend::getId(theClass), ddmPairs(theSet),
                                                   tag);
}

}  // namespace zorv
