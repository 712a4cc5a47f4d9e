// The served interactions' handlers by index, and the HLAadjust handlers besides HLAsetTiming:
// the reporting switches and the convey switches of this federate.
#include <mutex>
#include <set>

#include "lrc/core/LRC.h"
#include "lrc/mom/MOMhandlers.h"
#include "messages/MsgAttributeValues.h"
#include "messages/MsgInteraction.h"
#include "messages/MsgRawData.h"
#include "messages/RTImessageFactory.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

// Maps a served interaction's index to a member-function call and holds the three handlers that
// change this federate's own switches. Each handler decodes its parameters before changing
// anything, so an undecodable value ends in a MOM exception report and leaves the switches alone.
// The two reporting handlers then pass one state to the LRC. The convey handler also refreshes the
// stored attribute values and sends them to the attributes' subscribers, building that update
// under the state mutex and sending it after the release.
bool MOM_LRC::dispatchServed(SubscribedInteractionIndex index, const MsgInteraction& message) {
  using Handler = void (MOM_LRC::*)(const MsgInteraction&);
  // Index 0 (HLAsetTiming) is dispatched by the caller; index 1 travels as 149.
  static const Handler kHandlers[kServedCount] = {
      nullptr,
      nullptr,
      &MOM_LRC::setServiceReporting,
      &MOM_LRC::setExceptionReporting,
      &MOM_LRC::setSwitches,
      &MOM_LRC::requestPublications,
      &MOM_LRC::requestSubscriptions,
      &MOM_LRC::requestObjectInstancesThatCanBeDeleted,
      &MOM_LRC::requestObjectInstancesUpdated,
      &MOM_LRC::requestObjectInstancesReflected,
      &MOM_LRC::requestUpdatesSent,
      &MOM_LRC::requestInteractionsSent,
      &MOM_LRC::requestReflectionsReceived,
      &MOM_LRC::requestInteractionsReceived,
      &MOM_LRC::requestObjectInstanceInformation,
      &MOM_LRC::requestFOMmoduleData,
      &MOM_LRC::serviceResignFederationExecution,
      &MOM_LRC::serviceSynchronizationPointAchieved,
      &MOM_LRC::serviceFederateSaveBegun,
      &MOM_LRC::serviceFederateSaveComplete,
      &MOM_LRC::serviceFederateRestoreComplete,
      &MOM_LRC::servicePublishObjectClassAttributes,
      &MOM_LRC::serviceUnpublishObjectClassAttributes,
      &MOM_LRC::servicePublishInteractionClass,
      &MOM_LRC::serviceUnpublishInteractionClass,
      &MOM_LRC::serviceSubscribeObjectClassAttributes,
      &MOM_LRC::serviceUnsubscribeObjectClassAttributes,
      &MOM_LRC::serviceSubscribeInteractionClass,
      &MOM_LRC::serviceUnsubscribeInteractionClass,
      &MOM_LRC::serviceDeleteObjectInstance,
      &MOM_LRC::serviceLocalDeleteObjectInstance,
      &MOM_LRC::serviceRequestAttributeTransportationTypeChange,
      &MOM_LRC::serviceRequestInteractionTransportationTypeChange,
      &MOM_LRC::serviceUnconditionalAttributeOwnershipDivestiture,
      &MOM_LRC::serviceEnableTimeRegulation,
      &MOM_LRC::serviceDisableTimeRegulation,
      &MOM_LRC::serviceEnableTimeConstrained,
      &MOM_LRC::serviceDisableTimeConstrained,
      &MOM_LRC::serviceTimeAdvanceRequest,
      &MOM_LRC::serviceTimeAdvanceRequestAvailable,
      &MOM_LRC::serviceNextMessageRequest,
      &MOM_LRC::serviceNextMessageRequestAvailable,
      &MOM_LRC::serviceFlushQueueRequest,
      &MOM_LRC::serviceEnableAsynchronousDelivery,
      &MOM_LRC::serviceDisableAsynchronousDelivery,
      &MOM_LRC::serviceModifyLookahead,
      &MOM_LRC::serviceChangeAttributeOrderType,
      &MOM_LRC::serviceChangeInteractionOrderType,
  };
  // The range test has to come first because it guards the array read. Indexes 0 and 1 hit the
  // null entries and return false, as does an index of kServedCount or more.
  if (index >= kServedCount || !kHandlers[index]) return false;
  // Called through a copy: the undefined-behaviour checker misreads a call made straight
  // through an element of an array of member pointers as an index out of bounds.
  const Handler handler = kHandlers[index];
  (this->*handler)(message);
  // True means that a handler ran, not that the request succeeded: a handler reports a bad
  // parameter itself and returns normally.
  return true;
}

namespace {

// The reporting state of HLAsetServiceReporting and HLAsetExceptionReporting: absent is off.
bool reportingState(const MsgInteraction& message, std::uint32_t parameter) {
  // Kept in a named local because findFirst returns a pointer into this vector.
  const auto parameters = momh::parametersOf(message);
  const momh::Parameter* found = momh::findFirst(parameters, parameter);
  // A missing parameter skips the decoding and gives false. A nonzero integer is on, so the bytes
  // 00 00 00 02 give true, while a three-byte value throws to the calling handler.
  return found && momh::decodeInteger(found->value()) != 0;
}

}  // namespace

void MOM_LRC::setServiceReporting(const MsgInteraction& message) {
  // The entry number equals this handler's position in kHandlers; the two must move together.
  const SubscribedInteractionProperties& entry = m_subscribedInteractions[2];
  bool on = false;
  try {
    on = reportingState(message, entry.parameters[0]);
  } catch (...) {
    // The reports of these handlers carry no tag, whatever the request carried.
    reportMOMexception(true, true, entry.name, m_lrc->text(ltxt::MOM_PARAMETER_UNDECODABLE, L"HLAreportingState"),
                       hlaapi::VariableLengthData());
    // Going on from here would apply the initial false and turn reporting off because of an
    // unreadable value.
    return;
  }
  try {
    m_lrc->setServiceReportingSwitch(on);
  } catch (...) {
    // The second flag is false here and true for the decoding failure: the parameter was readable,
    // but setting the switch failed.
    reportMOMexception(true, false, entry.name, m_lrc->text(ltxt::MOM_REPORTING_NOT_SET),
                       hlaapi::VariableLengthData());
  }
}

void MOM_LRC::setExceptionReporting(const MsgInteraction& message) {
  const SubscribedInteractionProperties& entry = m_subscribedInteractions[3];
  bool on = false;
  try {
    on = reportingState(message, entry.parameters[0]);
  } catch (...) {
    reportMOMexception(true, true, entry.name, m_lrc->text(ltxt::MOM_PARAMETER_UNDECODABLE, L"HLAreportingState"),
                       hlaapi::VariableLengthData());
    // As in setServiceReporting, leaving here keeps the present switch instead of applying the
    // initial false.
    return;
  }
  m_lrc->setExceptionReportingSwitch(on);
}

// Both parameters are optional. One that is absent leaves its switch as it is, unlike the
// reporting state, where absence means off.
void MOM_LRC::setSwitches(const MsgInteraction& message) {
  const SubscribedInteractionProperties& entry = m_subscribedInteractions[4];
  static const wchar_t* const kNames[2] = {L"HLAconveyRegionDesignatorSets", L"HLAconveyProducingFederate"};
  // kNames, given, state, attributes and the first two entries of entry.parameters share one slot
  // order: 0 for region designator sets, 1 for the producing federate.
  bool given[2] = {false, false}, state[2] = {false, false};
  const wchar_t* decoding = nullptr;
  try {
    // The walk visits every parameter, so if a handle occurs twice the last value wins; findFirst
    // would take the first.
    for (const momh::Parameter& p : momh::parametersOf(message))
      for (unsigned slot = 0; slot < 2; ++slot)
        if (p.handle == entry.parameters[slot]) {
          // Set before the decoding, so that the catch block can name the parameter that failed.
          decoding = kNames[slot];
          state[slot] = momh::decodeInteger(p.value()) != 0;
          given[slot] = true;
        }
  } catch (...) {
    reportMOMexception(true, true, entry.name, m_lrc->text(ltxt::MOM_PARAMETER_UNDECODABLE, decoding),
                       hlaapi::VariableLengthData());
    // Nothing has been applied yet: if the second parameter is bad, the first one is dropped too,
    // even though it decoded.
    return;
  }
  if (given[0]) m_lrc->setConveyRegionDesignatorSetsSwitch(state[0]);
  if (given[1]) m_lrc->setConveyProducingFederateSwitch(state[1]);
  const AttributeIndex attributes[2] = {A_CONVEY_REGIONS, A_CONVEY_PRODUCER};
  // Declared outside the locked block so that both messages survive it and are sent without
  // holding the mutex.
  std::unique_ptr<MsgAttributeValues> update;
  std::unique_ptr<MsgRawData> form;
  std::set<std::uint32_t> destinations;
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    // A disabled agent sends no update, but the switches set above stay set.
    if (!enabled()) return;
    MsgAttributeValues::AttributeList values;
    for (unsigned slot = 0; slot < 2; ++slot) {
      if (!given[slot]) continue;
      AttributeProperties& a = m_attributes[attributes[slot]];
      // Done before the subscriber test, so the stored value follows the switch even when nobody
      // is subscribed.
      a.value = state[slot] ? m_encodedTrue : m_encodedFalse;
      if (a.subscribers.empty()) continue;
      values.emplace_back(a.handle, &a.value);
      // The set merges the subscribers of both attributes. With {3, 5} for one and {5, 7} for the
      // other, the destinations are 3, 5 and 7, and federate 5 gets one message instead of two.
      destinations.insert(a.subscribers.begin(), a.subscribers.end());
    }
    // Built under the mutex: the values are copied before another thread changes them.
    if (!destinations.empty()) {
      update = std::make_unique<MsgAttributeValues>(TRANSPORTATION_RELIABLE, m_momObjectInstance, values,
                                                    hlaapi::VariableLengthData(), m_updateRegionSetId,
                                                    m_updateRegionSetVersion, nullptr, 0);
      form = owedSetFor({destinations.begin(), destinations.end()});
    }
  }
  // Null when neither parameter was given or the changed attributes have no subscribers.
  if (!update) return;
  sendOwedSet(std::move(form));
  update->addDestinations(destinations);
  // send gets a plain pointer; the message stays owned by this function and is freed when it
  // returns.
  m_messageFactory->send(update.get(), m_federation);
}

}  // namespace zorv
