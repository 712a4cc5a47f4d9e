// The services of the 2010 RTI ambassador. Each runs in the shell: the group gate first, then
// the call counter and the forward, with the reports where the service makes them.
#include <RTI/FederateAmbassador.h>

#include "api2010/RTIambassadorImpl.h"
#include "hla/types/HandleFriends.h"
#include "hla/types/LogicalTimeFactoryChooser.h"
#include "hla/types/PrintArg.h"
#include "lrc/ddm/DDM.h"
#include "lrc/core/TimeMgrLRC.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/OMmgrLRC.h"
#include "runtime/Logger.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

// getOrderType accepts these spellings and getOrderName returns them, so an edit here changes both
// directions at once. Both strings are built during static initialization; code in another source
// file that runs at that stage cannot rely on them.
const std::wstring RTIambassadorImpl::ORDER_NAME_RO = L"Receive";
const std::wstring RTIambassadorImpl::ORDER_NAME_TSO = L"TimeStamp";

namespace {

// Text forms of the reports: integers as printArg writes an int (their low 32 bits), handles
// by their own text, names unchanged.
std::wstring intText(unsigned value) {
  // For example, 7 stays 7, while 4294967295 becomes the int -1. Callers cast enumerations and
  // unsigned long values to unsigned first, so a wide bound loses its upper bits in the report but
  // not in the value that the service returns.
  std::wstring text;
  printArg(static_cast<int>(value), text);
  return text;
}

// printArg writes into a string that it is given; this wrapper and the similar ones below turn
// that into a return value, which fits straight into a braced list of texts. The decode services
// use it for encoded handles as well, because those also arrive as VariableLengthData.
std::wstring tagText(const rti1516e::VariableLengthData& value) {
  std::wstring text;
  printArg(value, text);
  return text;
}

// Result text for the services that return a name. They need no conversion, but the frame still
// wants something to call.
std::wstring sameText(const std::wstring& value) { return value; }

// Fits any type with a toString method. Where it is passed as a result text the handle type has to
// be written out, as in handleText<rti1516e::RegionHandle>, since a bare template name gives the
// compiler nothing to deduce the type from.
template <typename Handle>
std::wstring handleText(const Handle& handle) {
  return handle.toString();
}

// Raises plain 32-bit ids to handles of the interface for the dimension queries. No ids give an
// empty set, not an error. The opposite direction is needed once and is written out in
// createRegion.
rti1516e::DimensionHandleSet dimensionSet(const std::set<std::uint32_t>& ids) {
  rti1516e::DimensionHandleSet set;
  for (std::uint32_t id : ids) set.insert(rti1516e::DimensionHandleFriend::create(id));
  return set;
}

// Does double duty: createRegion uses it for its argument, and the dimension queries pass it by
// name as their result text.
std::wstring dimensionSetText(const rti1516e::DimensionHandleSet& set) {
  std::wstring text;
  printArg(set, text);
  return text;
}

std::wstring regionSetText(const rti1516e::RegionHandleSet& set) {
  std::wstring text;
  printArg(set, text);
  return text;
}

// Region ids are 64 bits wide, unlike the 32-bit dimension ids, so the two kinds of set cannot
// stand in for each other. An empty set of handles gives an empty set of ids.
std::set<std::uint64_t> regionIds(const rti1516e::RegionHandleSet& set) {
  std::set<std::uint64_t> ids;
  for (const auto& r : set) ids.insert(rti1516e::RegionHandleFriend::getId(r));
  return ids;
}

std::wstring attributeSetText(const rti1516e::AttributeHandleSet& set) {
  std::wstring text;
  printArg(set, text);
  return text;
}

std::wstring valuesText(const rti1516e::AttributeHandleValueMap& values) {
  std::wstring text;
  printArg(values, text);
  return text;
}

std::wstring nameSetText(const std::set<std::wstring>& names) {
  std::wstring text;
  printArg(names, text);
  return text;
}

std::wstring boolText(bool value) {
  std::wstring text;
  printArg(value, text);
  return text;
}

std::wstring doubleText(double value) {
  std::wstring text;
  printArg(value, text);
  return text;
}

// Reduces the handles to ids and keeps the number and order of the pairs. Attributes 3 and 4 with
// region 9, followed by attribute 5 with region 9, give ({3, 4}, {9}) and ({5}, {9}): pairs that
// share a region are not merged.
DdmPairs ddmPairs(const rti1516e::AttributeHandleSetRegionHandleSetPairVector& pairs) {
  DdmPairs out;
  out.reserve(pairs.size());
  for (const auto& pair : pairs) {
    // The blank pair is appended first and then filled through back(), so a pair without
    // attributes or without regions still keeps its place in the result.
    out.emplace_back();
    for (const auto& a : pair.first) out.back().first.insert(rti1516e::AttributeHandleFriend::getId(a));
    for (const auto& r : pair.second) out.back().second.insert(rti1516e::RegionHandleFriend::getId(r));
  }
  return out;
}

// The texts of a pair vector, one per pair, after the given leading texts.
std::vector<std::wstring> withPairs(std::vector<std::wstring> texts,
                                    const rti1516e::AttributeHandleSetRegionHandleSetPairVector& pairs) {
  // The leading texts arrive by value, so a caller can pass a braced list and add more texts to
  // what comes back. One leading text and two pairs give three texts; without pairs the leading
  // texts are returned alone.
  std::vector<std::wstring> list;
  printArg(pairs, list);
  texts.insert(texts.end(), list.begin(), list.end());
  return texts;
}

}  // namespace

// Stands in front of services whose work asks no manager, where nothing later would notice that
// the federate is not joined. It throws before reportedWork is reached, which is why a refusal
// leaves no service report.
void RTIambassadorImpl::countAndCheckJoined() const {
  LRC& lrc = *m_stack.lrc();
  // Counting comes before both tests, so a refused call is counted too. This differs from a
  // refusal by gate, which happens before the counter is touched.
  lrc.countServiceCall();
  // The order of the tests decides the exception: a federate that is neither connected nor joined
  // gets NotConnected, not FederateNotExecutionMember.
  if (!lrc.isConnected())
    throw rti1516e::NotConnected(Logger::wsprintf_(m_stack.lrcStrings(), ltxt::NOT_CONNECTED));
  if (!lrc.isJoined())
    throw rti1516e::FederateNotExecutionMember(Logger::wsprintf_(m_stack.lrcStrings(), ltxt::NOT_JOINED));
}

// Runs outside the reporting frame, so an exception from the LRC goes straight to the caller. The
// federate ambassador is handed on by address; this class makes no copy and takes no ownership.
void RTIambassadorImpl::connect(rti1516e::FederateAmbassador & federateAmbassador, rti1516e::CallbackModel theCallbackModel, std::wstring const & localSettingsDesignator) {
  LRC& lrc = *m_stack.lrc();
  // Done before the attempt, so a connect that throws has been counted as well.
  lrc.countServiceCall();
  // The interface's numbering of the models is the LRC's.
  lrc.connect(&federateAmbassador, static_cast<unsigned>(theCallbackModel), localSettingsDesignator);
}

// Makes no test of the connection here: a disconnect without a connection is passed on for the LRC
// to judge.
void RTIambassadorImpl::disconnect() {
  LRC& lrc = *m_stack.lrc();
  lrc.countServiceCall();
  lrc.disconnect();
}

// Wraps the one module in a list, because the LRC method takes lists. The list has exactly one
// entry even if the module string is empty, so this is not the same call as the list form with no
// modules.
void RTIambassadorImpl::createFederationExecution(std::wstring const & federationExecutionName, std::wstring const & fomModule, std::wstring const & logicalTimeImplementationName) {
  LRC& lrc = *m_stack.lrc();
  lrc.countServiceCall();
  lrc.createFederationExecution(federationExecutionName, std::vector<std::wstring>{fomModule}, std::wstring(),
                                logicalTimeImplementationName);
}

// The list is passed on as it is, empty or with repeated entries. The empty string after it fills
// the place of the MIM module, which this form does not take.
void RTIambassadorImpl::createFederationExecution(std::wstring const & federationExecutionName, std::vector< std::wstring > const & fomModules, std::wstring const & logicalTimeImplementationName) {
  LRC& lrc = *m_stack.lrc();
  lrc.countServiceCall();
  lrc.createFederationExecution(federationExecutionName, fomModules, std::wstring(), logicalTimeImplementationName);
}

// Puts the caller's MIM module where the other two forms pass an empty string. The MIM module and
// the time implementation are neighbouring strings, so a swap would compile without a warning.
void RTIambassadorImpl::createFederationExecutionWithMIM(std::wstring const & federationExecutionName, std::vector< std::wstring > const & fomModules, std::wstring const & mimModule, std::wstring const & logicalTimeImplementationName) {
  LRC& lrc = *m_stack.lrc();
  lrc.countServiceCall();
  lrc.createFederationExecution(federationExecutionName, fomModules, mimModule, logicalTimeImplementationName);
}

// The name is passed on untested. With no frame around the call, the count is the one trace that
// this layer leaves of it.
void RTIambassadorImpl::destroyFederationExecution(std::wstring const & federationExecutionName) {
  LRC& lrc = *m_stack.lrc();
  lrc.countServiceCall();
  lrc.destroyFederationExecution(federationExecutionName);
}

// The frame does the counting here, so a countServiceCall as in the neighbouring services would
// count the call twice. The nullptr in place of an argument lambda marks a service without
// arguments.
void RTIambassadorImpl::listFederationExecutions() {
  LRC& lrc = *m_stack.lrc();
  reported(SID_listFederationExecutions, [&] { lrc.listFederationExecutions(); }, nullptr);
}

// This form has no federate name to pass, so an empty string takes its place. The LRC wants the
// name first, then the type, then the federation.
rti1516e::FederateHandle RTIambassadorImpl::joinFederationExecution(std::wstring const & federateType, std::wstring const & federationExecutionName, std::vector< std::wstring > const & additionalFomModules) {
  LRC& lrc = *m_stack.lrc();
  lrc.countServiceCall();
  // The LRC works with plain ids. The friend class turns the id into a handle, and if the join
  // throws no handle is made.
  return rti1516e::FederateHandleFriend::create(
      lrc.joinFederationExecution(std::wstring(), federateType, federationExecutionName, additionalFomModules));
}

// Passes the name on untested. An empty name given here reaches the LRC in the same form as a call
// to the overload without a name.
rti1516e::FederateHandle RTIambassadorImpl::joinFederationExecution(std::wstring const & federateName, std::wstring const & federateType, std::wstring const & federationExecutionName, std::vector< std::wstring > const & additionalFomModules) {
  LRC& lrc = *m_stack.lrc();
  lrc.countServiceCall();
  return rti1516e::FederateHandleFriend::create(
      lrc.joinFederationExecution(federateName, federateType, federationExecutionName, additionalFomModules));
}

// The action goes down as its number. A value cast from outside the enumeration is not caught at
// this level.
void RTIambassadorImpl::resignFederationExecution(rti1516e::ResignAction resignAction) {
  LRC& lrc = *m_stack.lrc();
  lrc.countServiceCall();
  lrc.resignFederationExecution(static_cast<unsigned>(resignAction), false);
}

// The null pointer says that no set was given. An empty set would not say the same, since the
// other overload passes the address of the caller's set even when it has no members.
void RTIambassadorImpl::registerFederationSynchronizationPoint(std::wstring const & label, rti1516e::VariableLengthData const & theUserSuppliedTag) {
  LRC& lrc = *m_stack.lrc();
  reported(
      SID_registerFederationSynchronizationPoint,
      [&] { lrc.registerFederationSynchronizationPoint(label, theUserSuppliedTag, nullptr); },
      [&] { return std::vector<std::wstring>{label, tagText(theUserSuppliedTag)}; });
}

// Reported under the same service ID as the form without a set; three texts instead of two tell
// the overloads apart in the reports.
void RTIambassadorImpl::registerFederationSynchronizationPoint(std::wstring const & label, rti1516e::VariableLengthData const & theUserSuppliedTag, rti1516e::FederateHandleSet const & synchronizationSet) {
  LRC& lrc = *m_stack.lrc();
  reported(
      SID_registerFederationSynchronizationPoint,
      [&] { lrc.registerFederationSynchronizationPoint(label, theUserSuppliedTag, &synchronizationSet); },
      [&] {
        // The set is printed inside the argument lambda, so the work of printing a large set is
        // saved while no report is made.
        std::wstring setText;
        printArg(synchronizationSet, setText);
        return std::vector<std::wstring>{label, tagText(theUserSuppliedTag), setText};
      });
}

// A failed synchronization uses the same path as a successful one, and the flag is the second text
// of the report. Leaving it out there would make the two cases look alike.
void RTIambassadorImpl::synchronizationPointAchieved(std::wstring const & label, bool successfully) {
  LRC& lrc = *m_stack.lrc();
  reported(
      SID_synchronizationPointAchieved, [&] { lrc.synchronizationPointAchieved(label, successfully); },
      [&] { return std::vector<std::wstring>{label, boolText(successfully)}; });
}

// The gate comes before anything else. With the switch off the caller gets an RTIinternalError,
// and the call is neither counted nor reported. The gated services below keep this order.
void RTIambassadorImpl::requestFederationSave(std::wstring const & label) {
  gate(Gate::SaveRestore);
  LRC& lrc = *m_stack.lrc();
  reported(SID_requestFederationSave, [&] { lrc.requestFederationSave(label); },
           [&] { return std::vector<std::wstring>{label}; });
}

// Passes the time by address, where the form without a time passes the label alone. The lambdas
// hold references to the caller's label and time, which is sound because reported runs them before
// this method returns.
void RTIambassadorImpl::requestFederationSave(std::wstring const & label, rti1516e::LogicalTime const & theTime) {
  gate(Gate::SaveRestore);
  LRC& lrc = *m_stack.lrc();
  reported(SID_requestFederationSave, [&] { lrc.requestFederationSave(label, &theTime); },
           [&] { return std::vector<std::wstring>{label, theTime.toString()}; });
}

void RTIambassadorImpl::federateSaveBegun() {
  gate(Gate::SaveRestore);
  LRC& lrc = *m_stack.lrc();
  reported(SID_federateSaveBegun, [&] { lrc.federateSaveBegun(); }, nullptr);
}

// Success and failure share one LRC method and differ by its flag. In the reports the service ID
// keeps them apart, since neither has arguments.
void RTIambassadorImpl::federateSaveComplete() {
  gate(Gate::SaveRestore);
  LRC& lrc = *m_stack.lrc();
  reported(SID_federateSaveComplete, [&] { lrc.federateSaveComplete(true); }, nullptr);
}

// A swapped flag would compile and would announce a failed save as a complete one.
void RTIambassadorImpl::federateSaveNotComplete() {
  gate(Gate::SaveRestore);
  LRC& lrc = *m_stack.lrc();
  reported(SID_federateSaveNotComplete, [&] { lrc.federateSaveComplete(false); }, nullptr);
}

void RTIambassadorImpl::abortFederationSave() {
  gate(Gate::SaveRestore);
  LRC& lrc = *m_stack.lrc();
  reported(SID_abortFederationSave, [&] { lrc.abortFederationSave(); }, nullptr);
}

// Returns nothing because, in the interface, the status reaches the federate through a callback on
// its federate ambassador.
void RTIambassadorImpl::queryFederationSaveStatus() {
  gate(Gate::SaveRestore);
  LRC& lrc = *m_stack.lrc();
  reported(SID_queryFederationSaveStatus, [&] { lrc.queryFederationSaveStatus(); }, nullptr);
}

// A restore has no timed form as a save has, so the label is the whole list of arguments.
void RTIambassadorImpl::requestFederationRestore(std::wstring const & label) {
  gate(Gate::SaveRestore);
  LRC& lrc = *m_stack.lrc();
  reported(SID_requestFederationRestore, [&] { lrc.requestFederationRestore(label); },
           [&] { return std::vector<std::wstring>{label}; });
}

// Follows the pattern of the save: true here, false in federateRestoreNotComplete, and one LRC
// method behind both.
void RTIambassadorImpl::federateRestoreComplete() {
  gate(Gate::SaveRestore);
  LRC& lrc = *m_stack.lrc();
  reported(SID_federateRestoreComplete, [&] { lrc.federateRestoreComplete(true); }, nullptr);
}

// The false is the whole difference from federateRestoreComplete on the way to the LRC.
void RTIambassadorImpl::federateRestoreNotComplete() {
  gate(Gate::SaveRestore);
  LRC& lrc = *m_stack.lrc();
  reported(SID_federateRestoreNotComplete, [&] { lrc.federateRestoreComplete(false); }, nullptr);
}

// Has an LRC method of its own beside the one for aborting a save, so the caller has to know which
// of the two operations is running.
void RTIambassadorImpl::abortFederationRestore() {
  gate(Gate::SaveRestore);
  LRC& lrc = *m_stack.lrc();
  reported(SID_abortFederationRestore, [&] { lrc.abortFederationRestore(); }, nullptr);
}

// As with the save status, the answer comes by callback, so a normal return says that the query
// was accepted and not what the status is.
void RTIambassadorImpl::queryFederationRestoreStatus() {
  gate(Gate::SaveRestore);
  LRC& lrc = *m_stack.lrc();
  reported(SID_queryFederationRestoreStatus, [&] { lrc.queryFederationRestoreStatus(); }, nullptr);
}

// The class goes down as an id, but the attribute set keeps its handles, so it is the declaration
// manager that unpacks the attributes.
void RTIambassadorImpl::publishObjectClassAttributes(rti1516e::ObjectClassHandle theClass, rti1516e::AttributeHandleSet const & attributeList) {
  DMmgrLRC& declarations = *m_stack.declarationManager();
  reported(
      SID_publishObjectClassAttributes,
      [&] { declarations.publishObjectClassAttributes(rti1516e::ObjectClassHandleFriend::getId(theClass), attributeList); },
      [&] { return std::vector<std::wstring>{handleText(theClass), attributeSetText(attributeList)}; });
}

// A null attribute pointer stands for the whole class. The report lists the class alone, in line
// with what the caller passed.
void RTIambassadorImpl::unpublishObjectClass(rti1516e::ObjectClassHandle theClass) {
  DMmgrLRC& declarations = *m_stack.declarationManager();
  reported(
      SID_unpublishObjectClass,
      [&] { declarations.unpublishObjectClassAttributes(rti1516e::ObjectClassHandleFriend::getId(theClass), nullptr); },
      [&] { return std::vector<std::wstring>{handleText(theClass)}; });
}

// Has to pass the address of the set even when the set is empty. Turning an empty set into null
// would widen the call to the whole class.
void RTIambassadorImpl::unpublishObjectClassAttributes(rti1516e::ObjectClassHandle theClass, rti1516e::AttributeHandleSet const & attributeList) {
  DMmgrLRC& declarations = *m_stack.declarationManager();
  reported(
      SID_unpublishObjectClassAttributes,
      [&] { declarations.unpublishObjectClassAttributes(rti1516e::ObjectClassHandleFriend::getId(theClass), &attributeList); },
      [&] { return std::vector<std::wstring>{handleText(theClass), attributeSetText(attributeList)}; });
}

// An interaction class is published as a whole: there is no counterpart of the attribute set, so
// the id is all that has to be passed.
void RTIambassadorImpl::publishInteractionClass(rti1516e::InteractionClassHandle theInteraction) {
  DMmgrLRC& declarations = *m_stack.declarationManager();
  reported(
      SID_publishInteractionClass,
      [&] { declarations.publishInteractionClass(rti1516e::InteractionClassHandleFriend::getId(theInteraction)); },
      [&] { return std::vector<std::wstring>{handleText(theInteraction)}; });
}

// One method is enough here, whereas object classes need the null or address distinction between
// the whole class and some attributes.
void RTIambassadorImpl::unpublishInteractionClass(rti1516e::InteractionClassHandle theInteraction) {
  DMmgrLRC& declarations = *m_stack.declarationManager();
  reported(
      SID_unpublishInteractionClass,
      [&] { declarations.unpublishInteractionClass(rti1516e::InteractionClassHandleFriend::getId(theInteraction)); },
      [&] { return std::vector<std::wstring>{handleText(theInteraction)}; });
}

// The update rate designator is passed on without a gate; Gate::UpdateRates guards the two
// services that ask for rate values. An unknown designator is therefore left to the declaration
// manager.
void RTIambassadorImpl::subscribeObjectClassAttributes(rti1516e::ObjectClassHandle theClass, rti1516e::AttributeHandleSet const & attributeList, bool active, std::wstring const & updateRateDesignator) {
  DMmgrLRC& declarations = *m_stack.declarationManager();
  reported(
      SID_subscribeObjectClassAttributes,
      [&] {
        declarations.subscribeObjectClassAttributes(rti1516e::ObjectClassHandleFriend::getId(theClass), attributeList,
                                                    active, updateRateDesignator);
      },
      [&] {
        // The texts follow the order of the parameters, with the designator unchanged at the end.
        // An empty designator still takes its place, so the report has four texts in either case.
        return std::vector<std::wstring>{handleText(theClass), attributeSetText(attributeList), boolText(active),
                                         updateRateDesignator};
      });
}

// Uses the same convention as unpublishObjectClass: null attributes mean the class as a whole.
void RTIambassadorImpl::unsubscribeObjectClass(rti1516e::ObjectClassHandle theClass) {
  DMmgrLRC& declarations = *m_stack.declarationManager();
  reported(
      SID_unsubscribeObjectClass,
      [&] { declarations.unsubscribeObjectClassAttributes(rti1516e::ObjectClassHandleFriend::getId(theClass), nullptr); },
      [&] { return std::vector<std::wstring>{handleText(theClass)}; });
}

// The address of the set limits the call to the attributes listed, and an empty set stays a
// request about no attributes.
void RTIambassadorImpl::unsubscribeObjectClassAttributes(rti1516e::ObjectClassHandle theClass, rti1516e::AttributeHandleSet const & attributeList) {
  DMmgrLRC& declarations = *m_stack.declarationManager();
  reported(
      SID_unsubscribeObjectClassAttributes,
      [&] { declarations.unsubscribeObjectClassAttributes(rti1516e::ObjectClassHandleFriend::getId(theClass), &attributeList); },
      [&] { return std::vector<std::wstring>{handleText(theClass), attributeSetText(attributeList)}; });
}

// The flag separates an active from a passive subscription. It has to reach both the declaration
// manager and the report, since both kinds use the same service ID.
void RTIambassadorImpl::subscribeInteractionClass(rti1516e::InteractionClassHandle theClass, bool active) {
  DMmgrLRC& declarations = *m_stack.declarationManager();
  reported(
      SID_subscribeInteractionClass,
      [&] { declarations.subscribeInteractionClass(rti1516e::InteractionClassHandleFriend::getId(theClass), active); },
      [&] { return std::vector<std::wstring>{handleText(theClass), boolText(active)}; });
}

// Takes no active flag, so the declaration manager is not told which kind of subscription is
// meant.
void RTIambassadorImpl::unsubscribeInteractionClass(rti1516e::InteractionClassHandle theClass) {
  DMmgrLRC& declarations = *m_stack.declarationManager();
  reported(
      SID_unsubscribeInteractionClass,
      [&] { declarations.unsubscribeInteractionClass(rti1516e::InteractionClassHandleFriend::getId(theClass)); },
      [&] { return std::vector<std::wstring>{handleText(theClass)}; });
}

// Reserving one name has its own object manager method, apart from the one for several names.
// Releasing does not make that distinction, so the two directions are not mirror images.
void RTIambassadorImpl::reserveObjectInstanceName(std::wstring const & theObjectInstanceName) {
  OMmgrLRC& objects = *m_stack.objectManager();
  reported(
      SID_reserveObjectInstanceName, [&] { objects.reserveObjectInstanceName(theObjectInstanceName); },
      [&] { return std::vector<std::wstring>{theObjectInstanceName}; });
}

// Puts the name into a braced list of one for the method that releases several. The report still
// shows the bare name under the service ID for a single name, not the text of a set.
void RTIambassadorImpl::releaseObjectInstanceName(std::wstring const & theObjectInstanceName) {
  OMmgrLRC& objects = *m_stack.objectManager();
  reported(
      SID_releaseObjectInstanceName, [&] { objects.releaseObjectInstanceNames({theObjectInstanceName}); },
      [&] { return std::vector<std::wstring>{theObjectInstanceName}; });
}

// The names arrive in a std::set, so duplicates are gone before the call. The report shows the
// whole set as one text, not one text per name.
void RTIambassadorImpl::reserveMultipleObjectInstanceName(std::set< std::wstring > const & theObjectInstanceNames) {
  OMmgrLRC& objects = *m_stack.objectManager();
  reported(
      SID_reserveMultipleObjectInstanceName, [&] { objects.reserveObjectInstanceNames(theObjectInstanceNames); },
      [&] { return std::vector<std::wstring>{nameSetText(theObjectInstanceNames)}; });
}

// Meets releaseObjectInstanceName in the same object manager method, so a change of that method's
// behaviour affects both services.
void RTIambassadorImpl::releaseMultipleObjectInstanceName(std::set< std::wstring > const & theObjectInstanceNames) {
  OMmgrLRC& objects = *m_stack.objectManager();
  reported(
      SID_releaseMultipleObjectInstanceName, [&] { objects.releaseObjectInstanceNames(theObjectInstanceNames); },
      [&] { return std::vector<std::wstring>{nameSetText(theObjectInstanceNames)}; });
}

// The null name says that the caller gave none. The id is turned into a handle inside the work, so
// that the frame can give the finished handle to the result text and return the same one to the
// caller.
rti1516e::ObjectInstanceHandle RTIambassadorImpl::registerObjectInstance(rti1516e::ObjectClassHandle theClass) {
  OMmgrLRC& objects = *m_stack.objectManager();
  return reported(
      SID_registerObjectInstance,
      [&] {
        return rti1516e::ObjectInstanceHandleFriend::create(
            objects.registerObjectInstance(rti1516e::ObjectClassHandleFriend::getId(theClass), nullptr));
      },
      [&] { return std::vector<std::wstring>{theClass.toString()}; }, handleText<rti1516e::ObjectInstanceHandle>);
}

// Passes the address of the name, so an empty string still counts as a given name and is left for
// the object manager to judge. The report gets the name as a second text under the same service
// ID.
rti1516e::ObjectInstanceHandle RTIambassadorImpl::registerObjectInstance(rti1516e::ObjectClassHandle theClass, std::wstring const & theObjectInstanceName) {
  OMmgrLRC& objects = *m_stack.objectManager();
  return reported(
      SID_registerObjectInstance,
      [&] {
        return rti1516e::ObjectInstanceHandleFriend::create(
            objects.registerObjectInstance(rti1516e::ObjectClassHandleFriend::getId(theClass), &theObjectInstanceName));
      },
      [&] { return std::vector<std::wstring>{theClass.toString(), theObjectInstanceName}; },
      handleText<rti1516e::ObjectInstanceHandle>);
}

void RTIambassadorImpl::updateAttributeValues(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandleValueMap const & theAttributeValues, rti1516e::VariableLengthData const & theUserSuppliedTag) {
  OMmgrLRC& objects = *m_stack.objectManager();
  // Updates with regions come with data distribution management; until then both switch
  // positions update without regions.
  reported(
      SID_updateAttributeValues,
      [&] {
        objects.updateAttributeValues(rti1516e::ObjectInstanceHandleFriend::getId(theObject), theAttributeValues,
                                      theUserSuppliedTag);
      },
      [&] {
        return std::vector<std::wstring>{theObject.toString(), valuesText(theAttributeValues),
                                         tagText(theUserSuppliedTag)};
      });
}

// The time as a fourth argument selects the timed form in the object manager, which returns an id
// for the message. Wrapped as a handle, this id is what the caller needs for retract. The report
// shows the time as a fourth text and the handle as the result.
rti1516e::MessageRetractionHandle RTIambassadorImpl::updateAttributeValues(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandleValueMap const & theAttributeValues, rti1516e::VariableLengthData const & theUserSuppliedTag, rti1516e::LogicalTime const & theTime) {
  OMmgrLRC& objects = *m_stack.objectManager();
  return reported(
      SID_updateAttributeValues,
      [&] {
        return rti1516e::MessageRetractionHandleFriend::create(objects.updateAttributeValues(
            rti1516e::ObjectInstanceHandleFriend::getId(theObject), theAttributeValues, theUserSuppliedTag, theTime));
      },
      [&] {
        return std::vector<std::wstring>{theObject.toString(), valuesText(theAttributeValues),
                                         tagText(theUserSuppliedTag), theTime.toString()};
      },
      handleText<rti1516e::MessageRetractionHandle>);
}

// The object manager gets the interaction class as an id and the values with their parameter
// handles, much as updates keep their attribute handles.
void RTIambassadorImpl::sendInteraction(rti1516e::InteractionClassHandle theInteraction, rti1516e::ParameterHandleValueMap const & theParameterValues, rti1516e::VariableLengthData const & theUserSuppliedTag) {
  OMmgrLRC& objects = *m_stack.objectManager();
  reported(
      SID_sendInteraction,
      [&] {
        objects.sendInteraction(rti1516e::InteractionClassHandleFriend::getId(theInteraction), theParameterValues,
                                theUserSuppliedTag);
      },
      [&] {
        // Parameter values have no wrapper such as valuesText, so they are printed here. That
        // happens inside the lambda and thus just when a report needs the text.
        std::wstring values;
        printArg(theParameterValues, values);
        return std::vector<std::wstring>{handleText(theInteraction), values, tagText(theUserSuppliedTag)};
      });
}

// Passes the time by reference. sendInteractionWithRegions takes it by address and uses null for
// no time, so the two calls cannot be written in the same way although the services look alike.
rti1516e::MessageRetractionHandle RTIambassadorImpl::sendInteraction(rti1516e::InteractionClassHandle theInteraction, rti1516e::ParameterHandleValueMap const & theParameterValues, rti1516e::VariableLengthData const & theUserSuppliedTag, rti1516e::LogicalTime const & theTime) {
  OMmgrLRC& objects = *m_stack.objectManager();
  return reported(
      SID_sendInteraction,
      [&] {
        return rti1516e::MessageRetractionHandleFriend::create(
            objects.sendInteraction(rti1516e::InteractionClassHandleFriend::getId(theInteraction), theParameterValues,
                                    theUserSuppliedTag, theTime));
      },
      [&] {
        std::wstring values;
        printArg(theParameterValues, values);
        return std::vector<std::wstring>{handleText(theInteraction), values, tagText(theUserSuppliedTag),
                                         theTime.toString()};
      },
      handleText<rti1516e::MessageRetractionHandle>);
}

// A missing time means that no retraction handle is returned, so a deletion made this way gives
// the caller nothing to pass to retract.
void RTIambassadorImpl::deleteObjectInstance(rti1516e::ObjectInstanceHandle theObject, rti1516e::VariableLengthData const & theUserSuppliedTag) {
  OMmgrLRC& objects = *m_stack.objectManager();
  reported(
      SID_deleteObjectInstance,
      [&] { objects.deleteObjectInstance(rti1516e::ObjectInstanceHandleFriend::getId(theObject), theUserSuppliedTag); },
      [&] { return std::vector<std::wstring>{theObject.toString(), tagText(theUserSuppliedTag)}; });
}

// The time comes last, both in the call and in the report, where it is the third text. The
// returned id becomes a handle of the same type as for timed updates and interactions.
rti1516e::MessageRetractionHandle RTIambassadorImpl::deleteObjectInstance(rti1516e::ObjectInstanceHandle theObject, rti1516e::VariableLengthData const & theUserSuppliedTag, rti1516e::LogicalTime const & theTime) {
  OMmgrLRC& objects = *m_stack.objectManager();
  return reported(
      SID_deleteObjectInstance,
      [&] {
        return rti1516e::MessageRetractionHandleFriend::create(objects.deleteObjectInstance(
            rti1516e::ObjectInstanceHandleFriend::getId(theObject), theUserSuppliedTag, theTime));
      },
      [&] {
        return std::vector<std::wstring>{theObject.toString(), tagText(theUserSuppliedTag), theTime.toString()};
      },
      handleText<rti1516e::MessageRetractionHandle>);
}

// Calls a separate object manager method and not deleteObjectInstance with a flag, so the two
// kinds of deletion share no code at this level.
void RTIambassadorImpl::localDeleteObjectInstance(rti1516e::ObjectInstanceHandle theObject) {
  OMmgrLRC& objects = *m_stack.objectManager();
  reported(
      SID_localDeleteObjectInstance,
      [&] { objects.localDeleteObjectInstance(rti1516e::ObjectInstanceHandleFriend::getId(theObject)); },
      [&] { return std::vector<std::wstring>{theObject.toString()}; });
}

// Requests by instance and by class meet in one object manager method. The leading false says that
// the id belongs to an instance; both kinds go down as plain numbers, so nothing else tells them
// apart.
void RTIambassadorImpl::requestAttributeValueUpdate(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandleSet const & theAttributes, rti1516e::VariableLengthData const & theUserSuppliedTag) {
  OMmgrLRC& objects = *m_stack.objectManager();
  reported(
      SID_requestAttributeValueUpdate,
      [&] {
        objects.requestAttributeValueUpdate(false, rti1516e::ObjectInstanceHandleFriend::getId(theObject),
                                            theAttributes, theUserSuppliedTag);
      },
      [&] {
        return std::vector<std::wstring>{handleText(theObject), attributeSetText(theAttributes),
                                         tagText(theUserSuppliedTag)};
      });
}

// Passes true together with a class id. The flag and the kind of id must be changed together,
// since a mismatch would compile and the number would be looked up as the wrong kind of thing. The
// class handle's text stands first in the report, under the same service ID as the instance form.
void RTIambassadorImpl::requestAttributeValueUpdate(rti1516e::ObjectClassHandle theClass, rti1516e::AttributeHandleSet const & theAttributes, rti1516e::VariableLengthData const & theUserSuppliedTag) {
  OMmgrLRC& objects = *m_stack.objectManager();
  reported(
      SID_requestAttributeValueUpdate,
      [&] {
        objects.requestAttributeValueUpdate(true, rti1516e::ObjectClassHandleFriend::getId(theClass), theAttributes,
                                            theUserSuppliedTag);
      },
      [&] {
        return std::vector<std::wstring>{handleText(theClass), attributeSetText(theAttributes),
                                         tagText(theUserSuppliedTag)};
      });
}

// The object manager gets the enumeration itself, the report its number. The change applies to the
// listed attributes of one instance, in contrast to the interaction form, which covers a class.
void RTIambassadorImpl::requestAttributeTransportationTypeChange(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandleSet const & theAttributes, rti1516e::TransportationType theType) {
  OMmgrLRC& objects = *m_stack.objectManager();
  reported(
      SID_requestAttributeTransportationTypeChange,
      [&] {
        objects.changeAttributeTransportationType(rti1516e::ObjectInstanceHandleFriend::getId(theObject), theAttributes,
                                                  theType);
      },
      [&] {
        return std::vector<std::wstring>{theObject.toString(), attributeSetText(theAttributes),
                                         intText(static_cast<unsigned>(theType))};
      });
}

// Takes one attribute and not a set, so both arguments go down as ids. In the interface the answer
// arrives by callback, which is why nothing is returned here.
void RTIambassadorImpl::queryAttributeTransportationType(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandle theAttribute) {
  OMmgrLRC& objects = *m_stack.objectManager();
  reported(
      SID_queryAttributeTransportationType,
      [&] {
        objects.queryAttributeTransportationType(rti1516e::ObjectInstanceHandleFriend::getId(theObject),
                                                 rti1516e::AttributeHandleFriend::getId(theAttribute));
      },
      [&] { return std::vector<std::wstring>{theObject.toString(), theAttribute.toString()}; });
}

// An interaction class has a single transportation type here, so there is no set of parts to pass
// along as there is for attributes.
void RTIambassadorImpl::requestInteractionTransportationTypeChange(rti1516e::InteractionClassHandle theClass, rti1516e::TransportationType theType) {
  OMmgrLRC& objects = *m_stack.objectManager();
  reported(
      SID_requestInteractionTransportationTypeChange,
      [&] { objects.changeInteractionTransportationType(rti1516e::InteractionClassHandleFriend::getId(theClass), theType); },
      [&] { return std::vector<std::wstring>{theClass.toString(), intText(static_cast<unsigned>(theType))}; });
}

// The question is about the federate named in the first argument, which need not be the caller.
// Federate and interaction class go down as ids, in that order, and the report lists them in the
// same order.
void RTIambassadorImpl::queryInteractionTransportationType(rti1516e::FederateHandle theFederate, rti1516e::InteractionClassHandle theInteraction) {
  OMmgrLRC& objects = *m_stack.objectManager();
  reported(
      SID_queryInteractionTransportationType,
      [&] {
        objects.queryInteractionTransportationType(rti1516e::FederateHandleFriend::getId(theFederate),
                                                   rti1516e::InteractionClassHandleFriend::getId(theInteraction));
      },
      [&] { return std::vector<std::wstring>{theFederate.toString(), theInteraction.toString()}; });
}

// The ownership gate refuses the call before the object manager is used. This form has no tag, in
// contrast to the negotiated one, so the report has two texts.
void RTIambassadorImpl::unconditionalAttributeOwnershipDivestiture(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandleSet const & theAttributes) {
  gate(Gate::Ownership);
  OMmgrLRC& objects = *m_stack.objectManager();
  reported(
      SID_unconditionalAttributeOwnershipDivestiture,
      [&] { objects.unconditionalAttributeOwnershipDivestiture(rti1516e::ObjectInstanceHandleFriend::getId(theObject), theAttributes); },
      [&] { return std::vector<std::wstring>{handleText(theObject), attributeSetText(theAttributes)}; });
}

// The tag travels with the request and is the third text of the report. In the interface this
// service opens a negotiation that confirmDivestiture ends, so a normal return does not mean that
// ownership has moved.
void RTIambassadorImpl::negotiatedAttributeOwnershipDivestiture(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandleSet const & theAttributes, rti1516e::VariableLengthData const & theUserSuppliedTag) {
  gate(Gate::Ownership);
  OMmgrLRC& objects = *m_stack.objectManager();
  reported(
      SID_negotiatedAttributeOwnershipDivestiture,
      [&] { objects.negotiatedAttributeOwnershipDivestiture(rti1516e::ObjectInstanceHandleFriend::getId(theObject), theAttributes, theUserSuppliedTag); },
      [&] { return std::vector<std::wstring>{handleText(theObject), attributeSetText(theAttributes), tagText(theUserSuppliedTag)}; });
}

// Carries a set of its own, which may be smaller than the one offered in
// negotiatedAttributeOwnershipDivestiture. This layer keeps no memory of the earlier offer and
// compares nothing.
void RTIambassadorImpl::confirmDivestiture(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandleSet const & confirmedAttributes, rti1516e::VariableLengthData const & theUserSuppliedTag) {
  gate(Gate::Ownership);
  OMmgrLRC& objects = *m_stack.objectManager();
  reported(
      SID_confirmDivestiture,
      [&] { objects.confirmDivestiture(rti1516e::ObjectInstanceHandleFriend::getId(theObject), confirmedAttributes, theUserSuppliedTag); },
      [&] { return std::vector<std::wstring>{handleText(theObject), attributeSetText(confirmedAttributes), tagText(theUserSuppliedTag)}; });
}

// Acquisition has two forms with separate object manager methods. This one carries a tag; the
// if-available form has none, so one cannot replace the other by a change of name alone.
void RTIambassadorImpl::attributeOwnershipAcquisition(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandleSet const & desiredAttributes, rti1516e::VariableLengthData const & theUserSuppliedTag) {
  gate(Gate::Ownership);
  OMmgrLRC& objects = *m_stack.objectManager();
  reported(
      SID_attributeOwnershipAcquisition,
      [&] { objects.attributeOwnershipAcquisition(rti1516e::ObjectInstanceHandleFriend::getId(theObject), desiredAttributes, theUserSuppliedTag); },
      [&] { return std::vector<std::wstring>{handleText(theObject), attributeSetText(desiredAttributes), tagText(theUserSuppliedTag)}; });
}

// In the interface this form asks for attributes that nobody owns, so there is no owner to whom a
// tag could be shown.
void RTIambassadorImpl::attributeOwnershipAcquisitionIfAvailable(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandleSet const & desiredAttributes) {
  gate(Gate::Ownership);
  OMmgrLRC& objects = *m_stack.objectManager();
  reported(
      SID_attributeOwnershipAcquisitionIfAvailable,
      [&] { objects.attributeOwnershipAcquisitionIfAvailable(rti1516e::ObjectInstanceHandleFriend::getId(theObject), desiredAttributes); },
      [&] { return std::vector<std::wstring>{handleText(theObject), attributeSetText(desiredAttributes)}; });
}

// In the interface this is the answer to a callback that asks the federate to give up attributes.
// The set names the attributes that it keeps.
void RTIambassadorImpl::attributeOwnershipReleaseDenied(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandleSet const & theAttributes) {
  gate(Gate::Ownership);
  OMmgrLRC& objects = *m_stack.objectManager();
  reported(
      SID_attributeOwnershipReleaseDenied,
      [&] { objects.attributeOwnershipReleaseDenied(rti1516e::ObjectInstanceHandleFriend::getId(theObject), theAttributes); },
      [&] { return std::vector<std::wstring>{handleText(theObject), attributeSetText(theAttributes)}; });
}

// Two attribute sets of the same type stand side by side: the first is offered, the second
// receives what was given up. Swapping them fails to compile only when the offered set is const,
// as it is here.
void RTIambassadorImpl::attributeOwnershipDivestitureIfWanted(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandleSet const & theAttributes, rti1516e::AttributeHandleSet & theDivestedAttributes) {
  gate(Gate::Ownership);
  OMmgrLRC& objects = *m_stack.objectManager();
  reported(
      SID_attributeOwnershipDivestitureIfWanted,
      [&] { objects.attributeOwnershipDivestitureIfWanted(rti1516e::ObjectInstanceHandleFriend::getId(theObject), theAttributes, theDivestedAttributes); },
      [&] {
        // The third text is an output. The lambda holds a reference and reads the set when the
        // texts are built, so the report shows what the call left in it, not what the caller
        // passed in.
        return std::vector<std::wstring>{handleText(theObject), attributeSetText(theAttributes),
                                         attributeSetText(theDivestedAttributes)};
      });
}

// Withdraws what negotiatedAttributeOwnershipDivestiture began. A set that covers part of the
// offer is passed on as it is.
void RTIambassadorImpl::cancelNegotiatedAttributeOwnershipDivestiture(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandleSet const & theAttributes) {
  gate(Gate::Ownership);
  OMmgrLRC& objects = *m_stack.objectManager();
  reported(
      SID_cancelNegotiatedAttributeOwnershipDivestiture,
      [&] { objects.cancelNegotiatedAttributeOwnershipDivestiture(rti1516e::ObjectInstanceHandleFriend::getId(theObject), theAttributes); },
      [&] { return std::vector<std::wstring>{handleText(theObject), attributeSetText(theAttributes)}; });
}

// The counterpart on the acquiring side. It has its own method and service ID, so the two
// cancellations never mix in the reports.
void RTIambassadorImpl::cancelAttributeOwnershipAcquisition(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandleSet const & theAttributes) {
  gate(Gate::Ownership);
  OMmgrLRC& objects = *m_stack.objectManager();
  reported(
      SID_cancelAttributeOwnershipAcquisition,
      [&] { objects.cancelAttributeOwnershipAcquisition(rti1516e::ObjectInstanceHandleFriend::getId(theObject), theAttributes); },
      [&] { return std::vector<std::wstring>{handleText(theObject), attributeSetText(theAttributes)}; });
}

// Gives no direct answer: in the interface the owner is named in a callback. A federate that just
// wants to know about itself can use isAttributeOwnedByFederate, which answers at once.
void RTIambassadorImpl::queryAttributeOwnership(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandle theAttribute) {
  gate(Gate::Ownership);
  OMmgrLRC& objects = *m_stack.objectManager();
  reported(
      SID_queryAttributeOwnership,
      [&] {
        objects.queryAttributeOwnership(rti1516e::ObjectInstanceHandleFriend::getId(theObject),
                                        rti1516e::AttributeHandleFriend::getId(theAttribute));
      },
      [&] { return std::vector<std::wstring>{theObject.toString(), theAttribute.toString()}; });
}

// The work lambda has to return the object manager's answer, since the frame passes it both to
// boolText and back to the caller.
bool RTIambassadorImpl::isAttributeOwnedByFederate(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandle theAttribute) {
  gate(Gate::Ownership);
  OMmgrLRC& objects = *m_stack.objectManager();
  return reported(
      SID_isAttributeOwnedByFederate,
      [&] {
        return objects.isAttributeOwnedByFederate(rti1516e::ObjectInstanceHandleFriend::getId(theObject),
                                                  rti1516e::AttributeHandleFriend::getId(theAttribute));
      },
      [&] { return std::vector<std::wstring>{theObject.toString(), theAttribute.toString()}; }, boolText);
}

// The lookahead is handed on by its abstract interval type, so this layer never needs to know
// which time implementation the federation uses. In the interface the change takes effect with a
// callback and not with the return.
void RTIambassadorImpl::enableTimeRegulation(rti1516e::LogicalTimeInterval const & theLookahead) {
  gate(Gate::TimeManagement);
  TimeMgrLRC& time = *m_stack.timeManager();
  reported(
      SID_enableTimeRegulation, [&] { time.enableTimeRegulation(theLookahead); },
      [&] { return std::vector<std::wstring>{theLookahead.toString()}; });
}

void RTIambassadorImpl::disableTimeRegulation() {
  gate(Gate::TimeManagement);
  TimeMgrLRC& time = *m_stack.timeManager();
  reported(SID_disableTimeRegulation, [&] { time.disableTimeRegulation(); }, nullptr);
}

// Needs no value, unlike enableTimeRegulation with its lookahead, so the argument lambda is
// replaced by nullptr.
void RTIambassadorImpl::enableTimeConstrained() {
  gate(Gate::TimeManagement);
  TimeMgrLRC& time = *m_stack.timeManager();
  reported(SID_enableTimeConstrained, [&] { time.enableTimeConstrained(); }, nullptr);
}

void RTIambassadorImpl::disableTimeConstrained() {
  gate(Gate::TimeManagement);
  TimeMgrLRC& time = *m_stack.timeManager();
  reported(SID_disableTimeConstrained, [&] { time.disableTimeConstrained(); }, nullptr);
}

// The false selects the plain request; timeAdvanceRequestAvailable passes true to the same method.
// In the reports the two differ by their service ID, since both show the requested time alone.
void RTIambassadorImpl::timeAdvanceRequest(rti1516e::LogicalTime const & theTime) {
  gate(Gate::TimeManagement);
  TimeMgrLRC& time = *m_stack.timeManager();
  reported(
      SID_timeAdvanceRequest, [&] { time.timeAdvanceRequest(theTime, false); },
      [&] { return std::vector<std::wstring>{theTime.toString()}; });
}

// The flag must stay true here. With false, the call would silently become a timeAdvanceRequest
// while its report still named this service.
void RTIambassadorImpl::timeAdvanceRequestAvailable(rti1516e::LogicalTime const & theTime) {
  gate(Gate::TimeManagement);
  TimeMgrLRC& time = *m_stack.timeManager();
  reported(
      SID_timeAdvanceRequestAvailable, [&] { time.timeAdvanceRequest(theTime, true); },
      [&] { return std::vector<std::wstring>{theTime.toString()}; });
}

// Uses the same flag convention as the advance requests: false for the plain form and true for the
// available form, with one time manager method behind both.
void RTIambassadorImpl::nextMessageRequest(rti1516e::LogicalTime const & theTime) {
  gate(Gate::TimeManagement);
  TimeMgrLRC& time = *m_stack.timeManager();
  reported(
      SID_nextMessageRequest, [&] { time.nextMessageRequest(theTime, false); },
      [&] { return std::vector<std::wstring>{theTime.toString()}; });
}

// The method is the one behind nextMessageRequest, so a change to it touches both services.
void RTIambassadorImpl::nextMessageRequestAvailable(rti1516e::LogicalTime const & theTime) {
  gate(Gate::TimeManagement);
  TimeMgrLRC& time = *m_stack.timeManager();
  reported(
      SID_nextMessageRequestAvailable, [&] { time.nextMessageRequest(theTime, true); },
      [&] { return std::vector<std::wstring>{theTime.toString()}; });
}

// Has a method of its own and no available form, so there is no flag to choose.
void RTIambassadorImpl::flushQueueRequest(rti1516e::LogicalTime const & theTime) {
  gate(Gate::TimeManagement);
  TimeMgrLRC& time = *m_stack.timeManager();
  reported(
      SID_flushQueueRequest, [&] { time.flushQueueRequest(theTime); },
      [&] { return std::vector<std::wstring>{theTime.toString()}; });
}

// Not an order type or a time request, yet it belongs to the time management group, so the same
// gate applies.
void RTIambassadorImpl::enableAsynchronousDelivery() {
  gate(Gate::TimeManagement);
  TimeMgrLRC& time = *m_stack.timeManager();
  reported(SID_enableAsynchronousDelivery, [&] { time.enableAsynchronousDelivery(); }, nullptr);
}

void RTIambassadorImpl::disableAsynchronousDelivery() {
  gate(Gate::TimeManagement);
  TimeMgrLRC& time = *m_stack.timeManager();
  reported(SID_disableAsynchronousDelivery, [&] { time.disableAsynchronousDelivery(); }, nullptr);
}

// Two results come back: the bool as the return value and the time in the caller's object. The
// time object is read for the report even when the answer is false, and it then holds whatever the
// time manager left in it.
bool RTIambassadorImpl::queryGALT(rti1516e::LogicalTime & theTime) {
  gate(Gate::TimeManagement);
  TimeMgrLRC& time = *m_stack.timeManager();
  // The argument reported is the caller's time after the call.
  return reported(
      SID_queryGALT, [&] { return time.queryGALT(theTime); },
      [&] { return std::vector<std::wstring>{theTime.toString()}; }, boolText);
}

// There is no bool here, so a failure can reach the caller only as an exception.
void RTIambassadorImpl::queryLogicalTime(rti1516e::LogicalTime & theTime) {
  gate(Gate::TimeManagement);
  TimeMgrLRC& time = *m_stack.timeManager();
  reported(
      SID_queryLogicalTime, [&] { time.queryLogicalTime(theTime); },
      [&] { return std::vector<std::wstring>{theTime.toString()}; });
}

// The same shape as queryGALT, including the argument text that is read from the object which the
// call fills.
bool RTIambassadorImpl::queryLITS(rti1516e::LogicalTime & theTime) {
  gate(Gate::TimeManagement);
  TimeMgrLRC& time = *m_stack.timeManager();
  return reported(
      SID_queryLITS, [&] { return time.queryLITS(theTime); },
      [&] { return std::vector<std::wstring>{theTime.toString()}; }, boolText);
}

// The lookahead is purely an input, so its text is the same whether it is read before or after the
// work.
void RTIambassadorImpl::modifyLookahead(rti1516e::LogicalTimeInterval const & theLookahead) {
  gate(Gate::TimeManagement);
  TimeMgrLRC& time = *m_stack.timeManager();
  reported(
      SID_modifyLookahead, [&] { time.modifyLookahead(theLookahead); },
      [&] { return std::vector<std::wstring>{theLookahead.toString()}; });
}

// The interval is an output, and its text in the report shows the value that the call stored
// there. The caller has to supply an object of the right time implementation, since this layer
// creates none.
void RTIambassadorImpl::queryLookahead(rti1516e::LogicalTimeInterval & interval) {
  gate(Gate::TimeManagement);
  TimeMgrLRC& time = *m_stack.timeManager();
  reported(
      SID_queryLookahead, [&] { time.queryLookahead(interval); },
      [&] { return std::vector<std::wstring>{interval.toString()}; });
}

// The handle comes from services of the object manager, but taking the message back is a matter of
// time management. With that switch off, the handles can still be issued by the ungated timed
// services but not used here.
void RTIambassadorImpl::retract(rti1516e::MessageRetractionHandle theHandle) {
  gate(Gate::TimeManagement);
  TimeMgrLRC& time = *m_stack.timeManager();
  // Passed on untested: the time manager knows which handles it issued.
  reported(
      SID_retract, [&] { time.retract(rti1516e::MessageRetractionHandleFriend::getId(theHandle)); },
      [&] { return std::vector<std::wstring>{handleText(theHandle)}; });
}

// Order types count as time management, hence this gate, while the attributes are kept by the
// object manager, hence the call to it. Choosing the manager by the gate alone would lead to the
// wrong object.
void RTIambassadorImpl::changeAttributeOrderType(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandleSet const & theAttributes, rti1516e::OrderType theType) {
  gate(Gate::TimeManagement);
  OMmgrLRC& objects = *m_stack.objectManager();
  reported(
      SID_changeAttributeOrderType,
      [&] {
        objects.changeAttributeOrderType(rti1516e::ObjectInstanceHandleFriend::getId(theObject), theAttributes, theType);
      },
      [&] {
        return std::vector<std::wstring>{theObject.toString(), attributeSetText(theAttributes),
                                         intText(static_cast<unsigned>(theType))};
      });
}

// Follows the attribute form in gate and manager but has no set, since the order type applies to
// the interaction class.
void RTIambassadorImpl::changeInteractionOrderType(rti1516e::InteractionClassHandle theClass, rti1516e::OrderType theType) {
  gate(Gate::TimeManagement);
  OMmgrLRC& objects = *m_stack.objectManager();
  reported(
      SID_changeInteractionOrderType,
      [&] { objects.changeInteractionOrderType(rti1516e::InteractionClassHandleFriend::getId(theClass), theType); },
      [&] { return std::vector<std::wstring>{theClass.toString(), intText(static_cast<unsigned>(theType))}; });
}

// The DDM object works with plain dimension ids and returns a region id, so the conversion goes
// down on the way in and up on the way out. An empty dimension set is passed on as an empty set of
// ids.
rti1516e::RegionHandle RTIambassadorImpl::createRegion(rti1516e::DimensionHandleSet const & theDimensions) {
  gate(Gate::DDM);
  DDM& ddm = *m_stack.ddm();
  return reported(
      SID_createRegion,
      [&] {
        std::set<std::uint32_t> ids;
        // The reverse of dimensionSet, written in place because no other service takes a set of
        // dimensions.
        for (const auto& d : theDimensions) ids.insert(rti1516e::DimensionHandleFriend::getId(d));
        return rti1516e::RegionHandleFriend::create(ddm.createRegionTemplate(ids));
      },
      [&] { return std::vector<std::wstring>{dimensionSetText(theDimensions)}; }, handleText<rti1516e::RegionHandle>);
}

// The handles are reduced to ids inside the work, so the conversion is part of what the frame runs
// and an exception from it takes the same route as one from the DDM object.
void RTIambassadorImpl::commitRegionModifications(rti1516e::RegionHandleSet const & theRegionHandleSet) {
  gate(Gate::DDM);
  DDM& ddm = *m_stack.ddm();
  reported(
      SID_commitRegionModifications, [&] { ddm.commitRegionModifications(regionIds(theRegionHandleSet)); },
      [&] { return std::vector<std::wstring>{regionSetText(theRegionHandleSet)}; });
}

// A single region, so regionIds is not needed, and the report shows the handle's own text and not
// that of a set.
void RTIambassadorImpl::deleteRegion(rti1516e::RegionHandle const & theRegion) {
  gate(Gate::DDM);
  DDM& ddm = *m_stack.ddm();
  reported(
      SID_deleteRegion, [&] { ddm.deleteRegion(rti1516e::RegionHandleFriend::getId(theRegion)); },
      [&] { return std::vector<std::wstring>{theRegion.toString()}; });
}

// Class, pairs and a null name go to the DDM object, which does the registration in place of the
// object manager. The null has the same meaning as in registerObjectInstance: no name given by the
// caller.
rti1516e::ObjectInstanceHandle RTIambassadorImpl::registerObjectInstanceWithRegions(rti1516e::ObjectClassHandle theClass, rti1516e::AttributeHandleSetRegionHandleSetPairVector const & theAttributeHandleSetRegionHandleSetPairVector) {
  gate(Gate::DDM);
  DDM& ddm = *m_stack.ddm();
  return reported(
      SID_registerObjectInstanceWithRegions,
      [&] {
        return rti1516e::ObjectInstanceHandleFriend::create(ddm.registerObjectInstanceWithRegions(
            rti1516e::ObjectClassHandleFriend::getId(theClass), ddmPairs(theAttributeHandleSetRegionHandleSetPairVector),
            nullptr));
      },
      [&] { return withPairs({handleText(theClass)}, theAttributeHandleSetRegionHandleSetPairVector); },
      handleText<rti1516e::ObjectInstanceHandle>);
}

// The name is the last argument in the interface and also in the call. The texts have to follow
// the same order, so it cannot be among the leading texts handed to withPairs.
rti1516e::ObjectInstanceHandle RTIambassadorImpl::registerObjectInstanceWithRegions(rti1516e::ObjectClassHandle theClass, rti1516e::AttributeHandleSetRegionHandleSetPairVector const & theAttributeHandleSetRegionHandleSetPairVector, std::wstring const & theObjectInstanceName) {
  gate(Gate::DDM);
  DDM& ddm = *m_stack.ddm();
  return reported(
      SID_registerObjectInstanceWithRegions,
      [&] {
        return rti1516e::ObjectInstanceHandleFriend::create(ddm.registerObjectInstanceWithRegions(
            rti1516e::ObjectClassHandleFriend::getId(theClass), ddmPairs(theAttributeHandleSetRegionHandleSetPairVector),
            &theObjectInstanceName));
      },
      [&] {
        // With two pairs the report gets four texts: the class, one for each pair, and the name.
        // The number of texts thus varies with the length of the vector.
        auto texts = withPairs({handleText(theClass)}, theAttributeHandleSetRegionHandleSetPairVector);
        texts.push_back(theObjectInstanceName);
        return texts;
      },
      handleText<rti1516e::ObjectInstanceHandle>);
}

// Works on an instance that exists already, so the leading id is an instance id. The pairs are
// converted anew on each call; nothing is cached between associating and unassociating.
void RTIambassadorImpl::associateRegionsForUpdates(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandleSetRegionHandleSetPairVector const & theAttributeHandleSetRegionHandleSetPairVector) {
  gate(Gate::DDM);
  DDM& ddm = *m_stack.ddm();
  reported(
      SID_associateRegionsForUpdates,
      [&] {
        ddm.associateRegionsForUpdates(rti1516e::ObjectInstanceHandleFriend::getId(theObject),
               ddmPairs(theAttributeHandleSetRegionHandleSetPairVector));
      },
      [&] { return withPairs({handleText(theObject)}, theAttributeHandleSetRegionHandleSetPairVector); });
}

// Takes the same pairs as associateRegionsForUpdates. An empty vector is passed on as an empty
// list and is not read here as a request to drop all regions.
void RTIambassadorImpl::unassociateRegionsForUpdates(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandleSetRegionHandleSetPairVector const & theAttributeHandleSetRegionHandleSetPairVector) {
  gate(Gate::DDM);
  DDM& ddm = *m_stack.ddm();
  reported(
      SID_unassociateRegionsForUpdates,
      [&] {
        ddm.unassociateRegionsForUpdates(rti1516e::ObjectInstanceHandleFriend::getId(theObject),
               ddmPairs(theAttributeHandleSetRegionHandleSetPairVector));
      },
      [&] { return withPairs({handleText(theObject)}, theAttributeHandleSetRegionHandleSetPairVector); });
}

// Joins three kinds of argument: the pairs, the active flag and the update rate designator. As in
// the form without regions, the designator is passed on without a test by Gate::UpdateRates.
void RTIambassadorImpl::subscribeObjectClassAttributesWithRegions(rti1516e::ObjectClassHandle theClass, rti1516e::AttributeHandleSetRegionHandleSetPairVector const & theAttributeHandleSetRegionHandleSetPairVector, bool active, std::wstring const & updateRateDesignator) {
  gate(Gate::DDM);
  DDM& ddm = *m_stack.ddm();
  reported(
      SID_subscribeObjectClassAttributesWithRegions,
      [&] {
        ddm.subscribeObjectClassAttributesWithRegions(rti1516e::ObjectClassHandleFriend::getId(theClass),
                                                      ddmPairs(theAttributeHandleSetRegionHandleSetPairVector), active,
                                                      updateRateDesignator);
      },
      [&] {
        // The flag and the designator follow the pairs, as in the parameter list. With one pair
        // the report has four texts, with three pairs six, so a reader has to find the last two by
        // counting from the end.
        auto texts = withPairs({handleText(theClass)}, theAttributeHandleSetRegionHandleSetPairVector);
        texts.push_back(boolText(active));
        texts.push_back(updateRateDesignator);
        return texts;
      });
}

// Carries neither flag nor designator, so the pairs alone say what ends. The class text comes
// first and the pair texts follow, one for each pair.
void RTIambassadorImpl::unsubscribeObjectClassAttributesWithRegions(rti1516e::ObjectClassHandle theClass, rti1516e::AttributeHandleSetRegionHandleSetPairVector const & theAttributeHandleSetRegionHandleSetPairVector) {
  gate(Gate::DDM);
  DDM& ddm = *m_stack.ddm();
  reported(
      SID_unsubscribeObjectClassAttributesWithRegions,
      [&] {
        ddm.unsubscribeObjectClassAttributesWithRegions(rti1516e::ObjectClassHandleFriend::getId(theClass),
                                                        ddmPairs(theAttributeHandleSetRegionHandleSetPairVector));
      },
      [&] { return withPairs({handleText(theClass)}, theAttributeHandleSetRegionHandleSetPairVector); });
}

// An interaction class needs just a set of regions, not pairs, because there are no attributes to
// divide among them. regionIds therefore takes the place of ddmPairs.
void RTIambassadorImpl::subscribeInteractionClassWithRegions(rti1516e::InteractionClassHandle theClass, rti1516e::RegionHandleSet const & theRegionHandleSet, bool active) {
  gate(Gate::DDM);
  DDM& ddm = *m_stack.ddm();
  reported(
      SID_subscribeInteractionClassWithRegions,
      [&] {
        ddm.subscribeInteractionClassWithRegions(rti1516e::InteractionClassHandleFriend::getId(theClass),
                                                 regionIds(theRegionHandleSet), active);
      },
      [&] { return std::vector<std::wstring>{handleText(theClass), regionSetText(theRegionHandleSet), boolText(active)}; });
}

// The regions listed are the ones to drop. An empty set goes down as an empty set of ids, and its
// meaning is left to the DDM object.
void RTIambassadorImpl::unsubscribeInteractionClassWithRegions(rti1516e::InteractionClassHandle theClass, rti1516e::RegionHandleSet const & theRegionHandleSet) {
  gate(Gate::DDM);
  DDM& ddm = *m_stack.ddm();
  reported(
      SID_unsubscribeInteractionClassWithRegions,
      [&] {
        ddm.unsubscribeInteractionClassWithRegions(rti1516e::InteractionClassHandleFriend::getId(theClass),
                                                   regionIds(theRegionHandleSet));
      },
      [&] { return std::vector<std::wstring>{handleText(theClass), regionSetText(theRegionHandleSet)}; });
}

// Goes to the object manager although the gate is the one for DDM: the regions accompany a message
// and change no region. The null at the end says that the message has no time.
void RTIambassadorImpl::sendInteractionWithRegions(rti1516e::InteractionClassHandle theInteraction, rti1516e::ParameterHandleValueMap const & theParameterValues, rti1516e::RegionHandleSet const & theRegionHandleSet, rti1516e::VariableLengthData const & theUserSuppliedTag) {
  gate(Gate::DDM);
  OMmgrLRC& objects = *m_stack.objectManager();
  reported(
      SID_sendInteractionWithRegions,
      [&] {
        objects.sendInteractionWithRegions(rti1516e::InteractionClassHandleFriend::getId(theInteraction),
                                           theParameterValues, regionIds(theRegionHandleSet), theUserSuppliedTag,
                                           nullptr);
      },
      [&] {
        std::wstring values;
        printArg(theParameterValues, values);
        return std::vector<std::wstring>{handleText(theInteraction), values, regionSetText(theRegionHandleSet),
                                         tagText(theUserSuppliedTag)};
      });
}

// Calls the object manager with the address of the time, where the form without a time passes
// null, and wraps the returned id. Both forms use one service ID; the fifth text and the handle
// mark this one in the reports.
rti1516e::MessageRetractionHandle RTIambassadorImpl::sendInteractionWithRegions(rti1516e::InteractionClassHandle theInteraction, rti1516e::ParameterHandleValueMap const & theParameterValues, rti1516e::RegionHandleSet const & theRegionHandleSet, rti1516e::VariableLengthData const & theUserSuppliedTag, rti1516e::LogicalTime const & theTime) {
  gate(Gate::DDM);
  OMmgrLRC& objects = *m_stack.objectManager();
  return reported(
      SID_sendInteractionWithRegions,
      [&] {
        return rti1516e::MessageRetractionHandleFriend::create(objects.sendInteractionWithRegions(
            rti1516e::InteractionClassHandleFriend::getId(theInteraction), theParameterValues,
            regionIds(theRegionHandleSet), theUserSuppliedTag, &theTime));
      },
      [&] {
        // Values are printed with the class first and the regions between values and tag, which is
        // the order of the service's parameters.
        std::wstring values;
        printArg(theParameterValues, values);
        return std::vector<std::wstring>{handleText(theInteraction), values, regionSetText(theRegionHandleSet),
                                         tagText(theUserSuppliedTag), theTime.toString()};
      },
      handleText<rti1516e::MessageRetractionHandle>);
}

// The DDM object takes the tag as a vector of bytes and not as VariableLengthData, so this is the
// one service here that unpacks the tag itself.
void RTIambassadorImpl::requestAttributeValueUpdateWithRegions(rti1516e::ObjectClassHandle theClass, rti1516e::AttributeHandleSetRegionHandleSetPairVector const & theSet, rti1516e::VariableLengthData const & theUserSuppliedTag) {
  gate(Gate::DDM);
  DDM& ddm = *m_stack.ddm();
  reported(
      SID_requestAttributeValueUpdateWithRegions,
      [&] {
        const auto* bytes = static_cast<const unsigned char*>(theUserSuppliedTag.data());
        // A tag without data has a null pointer. The length is then taken as 0, which makes the
        // range empty and the vector too, so null is never read. A tag of three bytes gives a
        // vector of three.
        const std::vector<unsigned char> tag(bytes, bytes + (bytes ? theUserSuppliedTag.size() : 0));
        ddm.requestAttributeValueUpdateWithRegions(rti1516e::ObjectClassHandleFriend::getId(theClass), ddmPairs(theSet),
                                                   tag);
      },
      [&] {
        // The tag's text is made from the original VariableLengthData, not from the copied bytes,
        // so tags look the same in this report as in those of other services.
        auto texts = withPairs({handleText(theClass)}, theSet);
        texts.push_back(tagText(theUserSuppliedTag));
        return texts;
      });
}

// The LRC's number is cast to the enumeration without a range test, so it has to be one that
// setAutomaticResignDirective or the LRC itself put there. The captureless lambda gives the report
// the number again.
rti1516e::ResignAction RTIambassadorImpl::getAutomaticResignDirective() {
  LRC& lrc = *m_stack.lrc();
  return reported(
      SID_getAutomaticResignDirective,
      [&] { return static_cast<rti1516e::ResignAction>(lrc.getAutomaticResignDirective()); }, nullptr,
      [](rti1516e::ResignAction action) { return intText(static_cast<unsigned>(action)); });
}

// Stores whatever number the caller's enumeration value has. It comes back through
// getAutomaticResignDirective by the opposite cast, so both must use the interface's numbering.
void RTIambassadorImpl::setAutomaticResignDirective(rti1516e::ResignAction resignAction) {
  LRC& lrc = *m_stack.lrc();
  reported(
      SID_setAutomaticResignDirective,
      [&] { lrc.setAutomaticResignDirective(static_cast<unsigned>(resignAction)); },
      [&] { return std::vector<std::wstring>{intText(static_cast<unsigned>(resignAction))}; });
}

// The name is looked up in the LRC and the id becomes a handle inside the work. An exception from
// the lookup means that no handle is made and none is reported.
rti1516e::FederateHandle RTIambassadorImpl::getFederateHandle(std::wstring const & theName) {
  LRC& lrc = *m_stack.lrc();
  return reported(
      SID_getFederateHandle, [&] { return rti1516e::FederateHandleFriend::create(lrc.getFederateId(theName)); },
      [&] { return std::vector<std::wstring>{theName}; }, handleText<rti1516e::FederateHandle>);
}

// The reverse lookup. The name goes to the report unchanged through sameText, so it can be
// compared directly with the argument text of getFederateHandle.
std::wstring RTIambassadorImpl::getFederateName(rti1516e::FederateHandle theHandle) {
  LRC& lrc = *m_stack.lrc();
  return reported(
      SID_getFederateName, [&] { return lrc.getFederateName(rti1516e::FederateHandleFriend::getId(theHandle)); },
      [&] { return std::vector<std::wstring>{theHandle.toString()}; }, sameText);
}

// The name is passed as the caller wrote it. Any rule about full or shortened class names is
// applied in the LRC, not here.
rti1516e::ObjectClassHandle RTIambassadorImpl::getObjectClassHandle(std::wstring const & theName) {
  LRC& lrc = *m_stack.lrc();
  return reported(
      SID_getObjectClassHandle,
      [&] { return rti1516e::ObjectClassHandleFriend::create(lrc.getObjectClassId(theName)); },
      [&] { return std::vector<std::wstring>{theName}; }, handleText<rti1516e::ObjectClassHandle>);
}

std::wstring RTIambassadorImpl::getObjectClassName(rti1516e::ObjectClassHandle theHandle) {
  LRC& lrc = *m_stack.lrc();
  return reported(
      SID_getObjectClassName,
      [&] { return lrc.getObjectClassName(rti1516e::ObjectClassHandleFriend::getId(theHandle)); },
      [&] { return std::vector<std::wstring>{theHandle.toString()}; }, sameText);
}

// Asks the object manager and not the LRC, since the question is about an instance. The answer is
// a class handle, so the handle type changes between argument and result.
rti1516e::ObjectClassHandle RTIambassadorImpl::getKnownObjectClassHandle(rti1516e::ObjectInstanceHandle theObject) {
  OMmgrLRC& objects = *m_stack.objectManager();
  return reported(
      SID_getKnownObjectClassHandle,
      [&] {
        return rti1516e::ObjectClassHandleFriend::create(
            objects.getKnownObjectClassId(rti1516e::ObjectInstanceHandleFriend::getId(theObject)));
      },
      [&] { return std::vector<std::wstring>{theObject.toString()}; }, handleText<rti1516e::ObjectClassHandle>);
}

// Instances and their names live in the object manager, which sets this lookup apart from the
// class lookups around it.
rti1516e::ObjectInstanceHandle RTIambassadorImpl::getObjectInstanceHandle(std::wstring const & theName) {
  OMmgrLRC& objects = *m_stack.objectManager();
  return reported(
      SID_getObjectInstanceHandle,
      [&] { return rti1516e::ObjectInstanceHandleFriend::create(objects.getObjectInstanceId(theName)); },
      [&] { return std::vector<std::wstring>{theName}; }, handleText<rti1516e::ObjectInstanceHandle>);
}

std::wstring RTIambassadorImpl::getObjectInstanceName(rti1516e::ObjectInstanceHandle theHandle) {
  OMmgrLRC& objects = *m_stack.objectManager();
  return reported(
      SID_getObjectInstanceName,
      [&] { return objects.getObjectInstanceName(rti1516e::ObjectInstanceHandleFriend::getId(theHandle)); },
      [&] { return std::vector<std::wstring>{theHandle.toString()}; }, sameText);
}

// An attribute is looked up within a class, so both the class id and the name go down. The class
// comes first in the report as well.
rti1516e::AttributeHandle RTIambassadorImpl::getAttributeHandle(rti1516e::ObjectClassHandle whichClass, std::wstring const & theAttributeName) {
  LRC& lrc = *m_stack.lrc();
  return reported(
      SID_getAttributeHandle,
      [&] {
        return rti1516e::AttributeHandleFriend::create(
            lrc.getAttributeId(rti1516e::ObjectClassHandleFriend::getId(whichClass), theAttributeName));
      },
      [&] { return std::vector<std::wstring>{whichClass.toString(), theAttributeName}; },
      handleText<rti1516e::AttributeHandle>);
}

// Needs the class as well as the attribute handle. Passing the two ids in the wrong order is the
// mistake to avoid, because after getId they are plain numbers.
std::wstring RTIambassadorImpl::getAttributeName(rti1516e::ObjectClassHandle whichClass, rti1516e::AttributeHandle theHandle) {
  LRC& lrc = *m_stack.lrc();
  return reported(
      SID_getAttributeName,
      [&] {
        return lrc.getAttributeName(rti1516e::ObjectClassHandleFriend::getId(whichClass),
                                    rti1516e::AttributeHandleFriend::getId(theHandle));
      },
      [&] { return std::vector<std::wstring>{whichClass.toString(), theHandle.toString()}; }, sameText);
}

// Gated, so with update rates switched off even a valid designator gets an RTIinternalError. The
// rate is returned as a double and reported through doubleText.
double RTIambassadorImpl::getUpdateRateValue(std::wstring const & updateRateDesignator) {
  gate(Gate::UpdateRates);
  LRC& lrc = *m_stack.lrc();
  return reported(
      SID_getUpdateRateValue, [&] { return lrc.getUpdateRateValue(updateRateDesignator); },
      [&] { return std::vector<std::wstring>{updateRateDesignator}; }, doubleText);
}

// The rate for an attribute of an instance comes from the object manager, while the rate for a
// designator comes from the LRC. Both share the gate, so they are refused together.
double RTIambassadorImpl::getUpdateRateValueForAttribute(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandle theAttribute) {
  gate(Gate::UpdateRates);
  OMmgrLRC& objects = *m_stack.objectManager();
  return reported(
      SID_getUpdateRateValueForAttribute,
      [&] {
        return objects.getUpdateRateValueForAttribute(rti1516e::ObjectInstanceHandleFriend::getId(theObject),
                                                      rti1516e::AttributeHandleFriend::getId(theAttribute));
      },
      [&] { return std::vector<std::wstring>{theObject.toString(), theAttribute.toString()}; }, doubleText);
}

// Interaction classes have ids and handles of their own type, so a name found here cannot be
// mistaken by the compiler for an object class.
rti1516e::InteractionClassHandle RTIambassadorImpl::getInteractionClassHandle(std::wstring const & theName) {
  LRC& lrc = *m_stack.lrc();
  return reported(
      SID_getInteractionClassHandle,
      [&] { return rti1516e::InteractionClassHandleFriend::create(lrc.getInteractionClassId(theName)); },
      [&] { return std::vector<std::wstring>{theName}; }, handleText<rti1516e::InteractionClassHandle>);
}

std::wstring RTIambassadorImpl::getInteractionClassName(rti1516e::InteractionClassHandle theHandle) {
  LRC& lrc = *m_stack.lrc();
  return reported(
      SID_getInteractionClassName,
      [&] { return lrc.getInteractionClassName(rti1516e::InteractionClassHandleFriend::getId(theHandle)); },
      [&] { return std::vector<std::wstring>{theHandle.toString()}; }, sameText);
}

// The parameter is looked up within its interaction class, just as an attribute is within its
// object class.
rti1516e::ParameterHandle RTIambassadorImpl::getParameterHandle(rti1516e::InteractionClassHandle whichClass, std::wstring const & theName) {
  LRC& lrc = *m_stack.lrc();
  return reported(
      SID_getParameterHandle,
      [&] {
        return rti1516e::ParameterHandleFriend::create(
            lrc.getParameterId(rti1516e::InteractionClassHandleFriend::getId(whichClass), theName));
      },
      [&] { return std::vector<std::wstring>{whichClass.toString(), theName}; },
      handleText<rti1516e::ParameterHandle>);
}

// Mirrors getAttributeName for interactions: the class id goes first and the parameter id second.
std::wstring RTIambassadorImpl::getParameterName(rti1516e::InteractionClassHandle whichClass, rti1516e::ParameterHandle theHandle) {
  LRC& lrc = *m_stack.lrc();
  return reported(
      SID_getParameterName,
      [&] {
        return lrc.getParameterName(rti1516e::InteractionClassHandleFriend::getId(whichClass),
                                    rti1516e::ParameterHandleFriend::getId(theHandle));
      },
      [&] { return std::vector<std::wstring>{whichClass.toString(), theHandle.toString()}; }, sameText);
}

// Decided on the spot from the two constants, so the joined test has to be made by hand first. The
// match is exact: "TimeStamp" gives TIMESTAMP, while "timestamp" throws.
rti1516e::OrderType RTIambassadorImpl::getOrderType(std::wstring const & orderName) {
  countAndCheckJoined();
  return reportedWork(
      SID_getOrderType,
      [&] {
        if (orderName == ORDER_NAME_TSO) return rti1516e::TIMESTAMP;
        if (orderName == ORDER_NAME_RO) return rti1516e::RECEIVE;
        // Thrown inside the work, so an unknown name reaches the frame and can be reported, unlike
        // a refusal by countAndCheckJoined. Both other paths return the same enumeration type,
        // which the lambda's deduced return type requires.
        throw rti1516e::InvalidOrderName(Logger::wsprintf_(m_stack.lrcStrings(), ltxt::INVALID_ORDER_NAME,
                                                           orderName.c_str()));
      },
      [&] { return std::vector<std::wstring>{orderName}; },
      [](rti1516e::OrderType type) { return intText(static_cast<unsigned>(type)); });
}

// Accepts the two enumerators and nothing else, so a number cast into the enumeration leads to
// InvalidOrderType. The constants are const, but the lambda's deduced return type drops that, and
// the caller gets a string of its own.
std::wstring RTIambassadorImpl::getOrderName(rti1516e::OrderType orderType) {
  countAndCheckJoined();
  // Converted once in front of the lambdas because three places need the number: the comparison,
  // the exception text and the argument text.
  const unsigned type = static_cast<unsigned>(orderType);
  return reportedWork(
      SID_getOrderName,
      [&] {
        if (type == rti1516e::RECEIVE) return ORDER_NAME_RO;
        if (type == rti1516e::TIMESTAMP) return ORDER_NAME_TSO;
        throw rti1516e::InvalidOrderType(Logger::wsprintf_(m_stack.lrcStrings(), ltxt::INVALID_ORDER_TYPE, type));
      },
      [&] { return std::vector<std::wstring>{intText(type)}; }, sameText);
}

// The LRC does the lookup, in contrast to getOrderType, so it is the LRC that decides what happens
// with an unknown name, and the ordinary counting frame can be used.
rti1516e::TransportationType RTIambassadorImpl::getTransportationType(std::wstring const & transportationName) {
  LRC& lrc = *m_stack.lrc();
  return reported(
      SID_getTransportationType,
      [&] { return static_cast<rti1516e::TransportationType>(lrc.getTransportationType(transportationName)); },
      [&] { return std::vector<std::wstring>{transportationName}; },
      [](rti1516e::TransportationType type) { return intText(static_cast<unsigned>(type)); });
}

// The number is taken from the enumeration without a test, and the LRC fills in the name.
std::wstring RTIambassadorImpl::getTransportationName(rti1516e::TransportationType transportationType) {
  LRC& lrc = *m_stack.lrc();
  const unsigned type = static_cast<unsigned>(transportationType);
  return reported(
      SID_getTransportationName,
      [&] {
        // The LRC writes into a string that it is given, while the frame wants a returned value,
        // so the local string carries the name from one to the other.
        std::wstring name;
        lrc.getTransportationName(type, name);
        return name;
      },
      [&] { return std::vector<std::wstring>{intText(type)}; }, sameText);
}

// The LRC returns plain ids, and dimensionSet makes handles of them inside the work, so that
// dimensionSetText receives the set in the form that the caller gets.
rti1516e::DimensionHandleSet RTIambassadorImpl::getAvailableDimensionsForClassAttribute(rti1516e::ObjectClassHandle theClass, rti1516e::AttributeHandle theHandle) {
  gate(Gate::DDM);
  LRC& lrc = *m_stack.lrc();
  return reported(
      SID_getAvailableDimensionsForClassAttribute,
      [&] {
        return dimensionSet(lrc.getAvailableDimensionsForClassAttribute(
            rti1516e::ObjectClassHandleFriend::getId(theClass), rti1516e::AttributeHandleFriend::getId(theHandle)));
      },
      [&] { return std::vector<std::wstring>{theClass.toString(), theHandle.toString()}; }, dimensionSetText);
}

// Takes the interaction class alone. An interaction without dimensions would give an empty set of
// handles here, not an exception from this layer.
rti1516e::DimensionHandleSet RTIambassadorImpl::getAvailableDimensionsForInteractionClass(rti1516e::InteractionClassHandle theClass) {
  gate(Gate::DDM);
  LRC& lrc = *m_stack.lrc();
  return reported(
      SID_getAvailableDimensionsForInteractionClass,
      [&] {
        return dimensionSet(
            lrc.getAvailableDimensionsForInteraction(rti1516e::InteractionClassHandleFriend::getId(theClass)));
      },
      [&] { return std::vector<std::wstring>{theClass.toString()}; }, dimensionSetText);
}

// A lookup in the LRC that needs no region, yet it stands behind the DDM gate like the other
// dimension services.
rti1516e::DimensionHandle RTIambassadorImpl::getDimensionHandle(std::wstring const & theName) {
  gate(Gate::DDM);
  LRC& lrc = *m_stack.lrc();
  return reported(
      SID_getDimensionHandle, [&] { return rti1516e::DimensionHandleFriend::create(lrc.getDimensionId(theName)); },
      [&] { return std::vector<std::wstring>{theName}; }, handleText<rti1516e::DimensionHandle>);
}

std::wstring RTIambassadorImpl::getDimensionName(rti1516e::DimensionHandle theHandle) {
  gate(Gate::DDM);
  LRC& lrc = *m_stack.lrc();
  return reported(
      SID_getDimensionName,
      [&] { return lrc.getDimensionName(rti1516e::DimensionHandleFriend::getId(theHandle)); },
      [&] { return std::vector<std::wstring>{theHandle.toString()}; }, sameText);
}

// Widens the bound to the interface's unsigned long. The report casts it to unsigned again, so on
// a platform with 64-bit long the text could show less than the returned value if the bound ever
// exceeded 32 bits.
unsigned long RTIambassadorImpl::getDimensionUpperBound(rti1516e::DimensionHandle theHandle) {
  gate(Gate::DDM);
  LRC& lrc = *m_stack.lrc();
  return reported(
      SID_getDimensionUpperBound,
      [&] {
        return static_cast<unsigned long>(lrc.getDimensionUpperBound(rti1516e::DimensionHandleFriend::getId(theHandle)));
      },
      [&] { return std::vector<std::wstring>{theHandle.toString()}; },
      [](unsigned long bound) { return intText(static_cast<unsigned>(bound)); });
}

// Reads the dimensions of one region from the DDM object, which fills a set passed to it. The set
// starts empty, so what comes back is what that call put in.
rti1516e::DimensionHandleSet RTIambassadorImpl::getDimensionHandleSet(rti1516e::RegionHandle theRegionHandle) {
  gate(Gate::DDM);
  DDM& ddm = *m_stack.ddm();
  return reported(
      SID_getDimensionHandleSet,
      [&] {
        std::set<std::uint32_t> ids;
        ddm.getRegionDimensions(rti1516e::RegionHandleFriend::getId(theRegionHandle), ids);
        return dimensionSet(ids);
      },
      [&] { return std::vector<std::wstring>{theRegionHandle.toString()}; }, dimensionSetText);
}

// The two bounds travel together in a DdmBounds and are handed out as a RangeBounds of the
// interface. They are not compared here, so lower and upper come back as the DDM object holds
// them.
rti1516e::RangeBounds RTIambassadorImpl::getRangeBounds(rti1516e::RegionHandle theRegionHandle, rti1516e::DimensionHandle theDimensionHandle) {
  gate(Gate::DDM);
  DDM& ddm = *m_stack.ddm();
  return reported(
      SID_getRangeBounds,
      [&] {
        const DdmBounds b = ddm.getRangeBounds(rti1516e::RegionHandleFriend::getId(theRegionHandle),
                                               rti1516e::DimensionHandleFriend::getId(theDimensionHandle));
        return rti1516e::RangeBounds(static_cast<unsigned long>(b.lower), static_cast<unsigned long>(b.upper));
      },
      [&] { return std::vector<std::wstring>{theRegionHandle.toString(), theDimensionHandle.toString()}; },
      [](const rti1516e::RangeBounds& b) {
        // Gives two texts for one result, lower bound first. Other result texts return a single
        // string, so this service depends on the frame taking a vector too.
        return std::vector<std::wstring>{intText(static_cast<unsigned>(b.getLowerBound())),
                                         intText(static_cast<unsigned>(b.getUpperBound()))};
      });
}

// Sends both bounds in one call, so there is no moment at which a region has a new lower and an
// old upper bound because of this layer. Lower above upper is not refused here.
void RTIambassadorImpl::setRangeBounds(rti1516e::RegionHandle theRegionHandle, rti1516e::DimensionHandle theDimensionHandle, rti1516e::RangeBounds const & theRangeBounds) {
  gate(Gate::DDM);
  DDM& ddm = *m_stack.ddm();
  reported(
      SID_setRangeBounds,
      [&] {
        ddm.setRangeBounds(rti1516e::RegionHandleFriend::getId(theRegionHandle),
                           rti1516e::DimensionHandleFriend::getId(theDimensionHandle),
                           DdmBounds{theRangeBounds.getLowerBound(), theRangeBounds.getUpperBound()});
      },
      [&] {
        // Four texts, with the bounds last and each as an int. A bound of 4294967295 therefore
        // appears as the int -1 in the report, while the DDM object gets the caller's value.
        return std::vector<std::wstring>{theRegionHandle.toString(), theDimensionHandle.toString(),
                                         intText(static_cast<unsigned>(theRangeBounds.getLowerBound())),
                                         intText(static_cast<unsigned>(theRangeBounds.getUpperBound()))};
      });
}

// The normalized value is the id itself: handle 7 gives 7. The id is taken before the work because
// the test, the exception text and the result all use it.
unsigned long RTIambassadorImpl::normalizeFederateHandle(rti1516e::FederateHandle theFederateHandle) {
  countAndCheckJoined();
  const std::uint32_t id = rti1516e::FederateHandleFriend::getId(theFederateHandle);
  return reportedWork(
      SID_normalizeFederateHandle,
      [&] {
        // The valid range is 1 to LRC::kMaxFederateHandle, both ends included. Zero is refused
        // although it would fit the type.
        if (id == 0 || id > LRC::kMaxFederateHandle)
          throw rti1516e::InvalidFederateHandle(
              Logger::wsprintf_(m_stack.lrcStrings(), ltxt::INVALID_FEDERATE_HANDLE, id));
        return static_cast<unsigned long>(id);
      },
      [&] { return std::vector<std::wstring>{theFederateHandle.toString()}; },
      [](unsigned long value) { return intText(static_cast<unsigned>(value)); });
}

// Returns the group's own number after one test. The cast to unsigned turns a negative value into
// a very large one, so a single comparison with the upper end covers both sides.
unsigned long RTIambassadorImpl::normalizeServiceGroup(rti1516e::ServiceGroup theServiceGroup) {
  countAndCheckJoined();
  const unsigned group = static_cast<unsigned>(theServiceGroup);
  return reportedWork(
      SID_normalizeServiceGroup,
      [&] {
        // SUPPORT_SERVICES itself is accepted. The test relies on it having the highest number in
        // the enumeration.
        if (group > rti1516e::SUPPORT_SERVICES)
          throw rti1516e::InvalidServiceGroup(
              Logger::wsprintf_(m_stack.lrcStrings(), ltxt::INVALID_SERVICE_GROUP, group));
        return static_cast<unsigned long>(group);
      },
      [&] { return std::vector<std::wstring>{intText(group)}; },
      [](unsigned long value) { return intText(static_cast<unsigned>(value)); });
}

// The eight advisory methods from here on differ in the LRC method and the service ID. Those two
// must name the same switch and the same direction, because a mismatch would compile and the
// report would tell of another change than the one made.
void RTIambassadorImpl::enableObjectClassRelevanceAdvisorySwitch() {
  LRC& lrc = *m_stack.lrc();
  reported(SID_enableObjectClassRelevanceAdvisorySwitch, [&] { lrc.enableObjectClassRelevanceAdvisorySwitch(); }, nullptr);
}

void RTIambassadorImpl::disableObjectClassRelevanceAdvisorySwitch() {
  LRC& lrc = *m_stack.lrc();
  reported(SID_disableObjectClassRelevanceAdvisorySwitch, [&] { lrc.disableObjectClassRelevanceAdvisorySwitch(); }, nullptr);
}

void RTIambassadorImpl::enableAttributeRelevanceAdvisorySwitch() {
  LRC& lrc = *m_stack.lrc();
  reported(SID_enableAttributeRelevanceAdvisorySwitch, [&] { lrc.enableAttributeRelevanceAdvisorySwitch(); }, nullptr);
}

void RTIambassadorImpl::disableAttributeRelevanceAdvisorySwitch() {
  LRC& lrc = *m_stack.lrc();
  reported(SID_disableAttributeRelevanceAdvisorySwitch, [&] { lrc.disableAttributeRelevanceAdvisorySwitch(); }, nullptr);
}

// Attribute scope is a switch apart from attribute relevance above; the names are close, so check
// both the ID and the LRC method when editing.
void RTIambassadorImpl::enableAttributeScopeAdvisorySwitch() {
  LRC& lrc = *m_stack.lrc();
  reported(SID_enableAttributeScopeAdvisorySwitch, [&] { lrc.enableAttributeScopeAdvisorySwitch(); }, nullptr);
}

void RTIambassadorImpl::disableAttributeScopeAdvisorySwitch() {
  LRC& lrc = *m_stack.lrc();
  reported(SID_disableAttributeScopeAdvisorySwitch, [&] { lrc.disableAttributeScopeAdvisorySwitch(); }, nullptr);
}

void RTIambassadorImpl::enableInteractionRelevanceAdvisorySwitch() {
  LRC& lrc = *m_stack.lrc();
  reported(SID_enableInteractionRelevanceAdvisorySwitch, [&] { lrc.enableInteractionRelevanceAdvisorySwitch(); }, nullptr);
}

void RTIambassadorImpl::disableInteractionRelevanceAdvisorySwitch() {
  LRC& lrc = *m_stack.lrc();
  reported(SID_disableInteractionRelevanceAdvisorySwitch, [&] { lrc.disableInteractionRelevanceAdvisorySwitch(); }, nullptr);
}

// The frame surrounds the delivery itself, so the federate's own callback code may run while this
// call is in progress. The argument text is the time asked for, not the time spent.
bool RTIambassadorImpl::evokeCallback(double approximateMinimumTimeInSeconds) {
  LRC& lrc = *m_stack.lrc();
  return reported(
      SID_evokeCallback, [&] { return lrc.evokeCallback(approximateMinimumTimeInSeconds); },
      [&] { return std::vector<std::wstring>{doubleText(approximateMinimumTimeInSeconds)}; }, boolText);
}

// Minimum and maximum are handed on without a check that the first is not above the second. Both
// are doubles, so nothing but their order keeps them apart.
bool RTIambassadorImpl::evokeMultipleCallbacks(double approximateMinimumTimeInSeconds, double approximateMaximumTimeInSeconds) {
  LRC& lrc = *m_stack.lrc();
  return reported(
      SID_evokeMultipleCallbacks,
      [&] { return lrc.evokeMultipleCallbacks(approximateMinimumTimeInSeconds, approximateMaximumTimeInSeconds); },
      [&] {
        return std::vector<std::wstring>{doubleText(approximateMinimumTimeInSeconds),
                                         doubleText(approximateMaximumTimeInSeconds)};
      },
      boolText);
}

// Pairs with disableCallbacks. No count of nested calls is kept here, so whether two disables need
// two enables is the LRC's rule.
void RTIambassadorImpl::enableCallbacks() {
  LRC& lrc = *m_stack.lrc();
  reported(SID_enableCallbacks, [&] { lrc.enableCallbacks(); }, nullptr);
}

void RTIambassadorImpl::disableCallbacks() {
  LRC& lrc = *m_stack.lrc();
  reported(SID_disableCallbacks, [&] { lrc.disableCallbacks(); }, nullptr);
}

// Counts and tests like countAndCheckJoined, with the same order and exceptions, so a change to
// one belongs in the other. There is no reporting frame afterwards: the result is an object and
// has no text form here.
std::unique_ptr< rti1516e::LogicalTimeFactory > RTIambassadorImpl::getTimeFactory() const {
  LRC& lrc = *m_stack.lrc();
  lrc.countServiceCall();
  if (!lrc.isConnected())
    throw rti1516e::NotConnected(Logger::wsprintf_(m_stack.lrcStrings(), ltxt::NOT_CONNECTED));
  if (!lrc.isJoined())
    throw rti1516e::FederateNotExecutionMember(Logger::wsprintf_(m_stack.lrcStrings(), ltxt::NOT_JOINED));
  // The choice follows the time implementation name that the LRC holds, which is why the federate
  // must have joined before asking.
  std::unique_ptr<rti1516e::LogicalTimeFactory> factory = makeLogicalTimeFactory(lrc.getTimeImplementationName());
  // A name without a matching factory ends here as an RTIinternalError, so the caller can use the
  // returned pointer without testing it.
  if (!factory) throw rti1516e::RTIinternalError(Logger::wsprintf_(m_stack.lrcStrings(), ltxt::INTERNAL_ERROR));
  return factory;
}

// Decoding is done by the friend class from the bytes alone, with no look at the federation. A
// decoded handle is thus well formed, but this layer does not check that such a federate exists.
rti1516e::FederateHandle RTIambassadorImpl::decodeFederateHandle(rti1516e::VariableLengthData const & encodedValue) const {
  countAndCheckJoined();
  return reportedWork(
      SID_decodeFederateHandle, [&] { return rti1516e::FederateHandleFriend::decode(encodedValue); },
      [&] { return std::vector<std::wstring>{tagText(encodedValue)}; }, handleText<rti1516e::FederateHandle>);
}

// The encoded bytes are the argument text and the decoded handle is the result text, so a report
// shows both forms side by side. The other decode services do the same.
rti1516e::ObjectClassHandle RTIambassadorImpl::decodeObjectClassHandle(rti1516e::VariableLengthData const & encodedValue) const {
  countAndCheckJoined();
  return reportedWork(
      SID_decodeObjectClassHandle, [&] { return rti1516e::ObjectClassHandleFriend::decode(encodedValue); },
      [&] { return std::vector<std::wstring>{tagText(encodedValue)}; }, handleText<rti1516e::ObjectClassHandle>);
}

rti1516e::InteractionClassHandle RTIambassadorImpl::decodeInteractionClassHandle(rti1516e::VariableLengthData const & encodedValue) const {
  countAndCheckJoined();
  return reportedWork(
      SID_decodeInteractionClassHandle, [&] { return rti1516e::InteractionClassHandleFriend::decode(encodedValue); },
      [&] { return std::vector<std::wstring>{tagText(encodedValue)}; }, handleText<rti1516e::InteractionClassHandle>);
}

rti1516e::ObjectInstanceHandle RTIambassadorImpl::decodeObjectInstanceHandle(rti1516e::VariableLengthData const & encodedValue) const {
  countAndCheckJoined();
  return reportedWork(
      SID_decodeObjectInstanceHandle, [&] { return rti1516e::ObjectInstanceHandleFriend::decode(encodedValue); },
      [&] { return std::vector<std::wstring>{tagText(encodedValue)}; }, handleText<rti1516e::ObjectInstanceHandle>);
}

// An attribute handle is decoded without its class, so nothing here ties the result to a class;
// services that need both take the class as a separate argument.
rti1516e::AttributeHandle RTIambassadorImpl::decodeAttributeHandle(rti1516e::VariableLengthData const & encodedValue) const {
  countAndCheckJoined();
  return reportedWork(
      SID_decodeAttributeHandle, [&] { return rti1516e::AttributeHandleFriend::decode(encodedValue); },
      [&] { return std::vector<std::wstring>{tagText(encodedValue)}; }, handleText<rti1516e::AttributeHandle>);
}

rti1516e::ParameterHandle RTIambassadorImpl::decodeParameterHandle(rti1516e::VariableLengthData const & encodedValue) const {
  countAndCheckJoined();
  return reportedWork(
      SID_decodeParameterHandle, [&] { return rti1516e::ParameterHandleFriend::decode(encodedValue); },
      [&] { return std::vector<std::wstring>{tagText(encodedValue)}; }, handleText<rti1516e::ParameterHandle>);
}

// Not refused by gate: with DDM switched off the handle can still be decoded, while the services
// that would use it throw.
rti1516e::DimensionHandle RTIambassadorImpl::decodeDimensionHandle(rti1516e::VariableLengthData const & encodedValue) const {
  countAndCheckJoined();
  return reportedWork(
      SID_decodeDimensionHandle, [&] { return rti1516e::DimensionHandleFriend::decode(encodedValue); },
      [&] { return std::vector<std::wstring>{tagText(encodedValue)}; }, handleText<rti1516e::DimensionHandle>);
}

// The decoded handle may go to retract, which passes its id to the time manager. Decoding does not
// tell whether the message can still be taken back.
rti1516e::MessageRetractionHandle RTIambassadorImpl::decodeMessageRetractionHandle(rti1516e::VariableLengthData const & encodedValue) const {
  countAndCheckJoined();
  return reportedWork(
      SID_decodeMessageRetractionHandle, [&] { return rti1516e::MessageRetractionHandleFriend::decode(encodedValue); },
      [&] { return std::vector<std::wstring>{tagText(encodedValue)}; }, handleText<rti1516e::MessageRetractionHandle>);
}

// Region handles are decoded by the same steps as the others. The joined test comes first, so
// malformed bytes from a federate that has not joined lead to the state exception and not to a
// decoding error.
rti1516e::RegionHandle RTIambassadorImpl::decodeRegionHandle(rti1516e::VariableLengthData const & encodedValue) const {
  countAndCheckJoined();
  return reportedWork(
      SID_decodeRegionHandle, [&] { return rti1516e::RegionHandleFriend::decode(encodedValue); },
      [&] { return std::vector<std::wstring>{tagText(encodedValue)}; }, handleText<rti1516e::RegionHandle>);
}

}  // namespace zorv
