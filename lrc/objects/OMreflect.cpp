// Reflections: an attribute value message of another federate becomes one reflectAttributeValues
// callback with the attributes this federate subscribes, thinned to their update rates, or none.
// A reliable reflection that comes too early waits in the callback queue's delayed list.
#include <RTI/Exception.h>

#include <algorithm>

#include "fdd/FDDmanager.h"
#include "hla/types/HandleFriends.h"
#include "lrc/core/FederateCalls.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/ddm/DDM.h"
#include "lrc/ddm/RegionCopies.h"
#include "lrc/mom/MOM_LRC.h"
#include "lrc/objects/OMdelivered.h"
#include "lrc/objects/OMmgrLRC.h"
#include "messages/MsgAttributeValues.h"
#include "messages/MsgQueue.h"
#include "runtime/Logger.h"
#include "runtime/linux_gates.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {

bool isReliable(unsigned transportation) { return transportation == 1 || transportation == 3 || transportation == 5; }

// Puts one value of a message into the map after the values before it; the bytes are lent from
// the message, which outlives the callback (a copy the federate takes owns its bytes). A handle
// already in the map keeps its first value.
template <typename Handle>
void lend(std::map<Handle, hlaapi::VariableLengthData>& values, const Handle& handle, const void* data,
          unsigned length) {
  const std::size_t before = values.size();
  auto at = values.emplace_hint(values.end(), handle, hlaapi::VariableLengthData());
  if (values.size() != before && length != 0) at->second.setDataPointer(const_cast<void*>(data), length);
}

}  // namespace

// ---- filters ----

bool OMmgrLRC::regionsMet(ObjectInstanceLRC& object, const AttributeInstance& record, std::uint32_t attribute,
                          const MsgAttributeValues& message, const char* source) {
  // Judged when it came, by the regions it was sent with: that holds.
  if (const RegionVerdict* verdict = message.regionVerdict.get())
    return std::binary_search(verdict->passed.begin(), verdict->passed.end(), attribute);
  DDM* ddm = m_stack->ddm();
  return !ddm || ddm->passesRegionTest(object, record, attribute, message, m_matchedRegionSet, source);
}

void OMmgrLRC::filterReflectedAttributes(ObjectInstanceLRC& object, const MsgAttributeValues& message,
                                         hlaapi::AttributeHandleValueMap& values) {
  values.clear();
  const FDDmanager& model = fdd();
  m_matchedRegionSet = nullptr;
  unsigned index = 0, length = 0;
  const void* data = nullptr;
  for (unsigned n = message.getAttributeCount(); n != 0; --n) {
    const std::uint32_t attribute = message.getNextAttribute(index, length, data);
    const AttributeInstance* record = object.getAttributeInstance(model, attribute);
    if (!record || !record->isSubscribed() || record->isOwned()) continue;
    if (!regionsMet(object, *record, attribute, message, "DDM::filterReflectedAttributes")) continue;
    lend(values, hlaapi::AttributeHandleFriend::create(attribute), data, length);
  }
}

std::uint64_t OMmgrLRC::filterReflectedAttributesWithRates(ObjectInstanceLRC& object,
                                                           const MsgAttributeValues& message,
                                                           hlaapi::AttributeHandleValueMap& values) {
  // The time counter is read once per reflection.
  return filterReflectedAttributesWithRates(object, message, values, OsGetTimeCountMks());
}

// A held reliable reflection reserves its delivery time on the attributes it carries: their
// last delivery becomes that time, ahead of now. Later reflections of those attributes are then
// early until the held one is out and a period has passed, so that no newer value, best effort
// or reliable, overtakes one that waits. A held reflection dispatched again has its time
// reserved and goes whole, with the attributes still subscribed.
std::uint64_t OMmgrLRC::filterReflectedAttributesWithRates(ObjectInstanceLRC& object,
                                                           const MsgAttributeValues& message,
                                                           hlaapi::AttributeHandleValueMap& values,
                                                           std::uint64_t now) {
  if (message.dueTime != 0) {
    filterReflectedAttributes(object, message, values);
    return 0;
  }
  values.clear();
  const FDDmanager& model = fdd();
  const bool reliable = isReliable(message.getTransportationType());
  std::uint64_t due = 0;
  // The thinned attributes of the reflection, early or not: stamped with now when it goes out
  // now, with its due time when it is held.
  m_thinned.clear();
  unsigned index = 0, length = 0;
  const void* data = nullptr;
  m_matchedRegionSet = nullptr;
  for (unsigned n = message.getAttributeCount(); n != 0; --n) {
    const std::uint32_t attribute = message.getNextAttribute(index, length, data);
    AttributeInstance* record = object.getAttributeInstance(model, attribute);
    if (!record || !record->isSubscribed() || record->isOwned()) continue;
    if (!regionsMet(object, *record, attribute, message, "DDM::filterReflectedAttributesWithRates")) continue;
    const std::uint64_t period = record->getUpdatePeriod();
    const std::uint64_t last = record->getLastDeliveryTime();
    if (period != 0) {
      // Compared without the sum, which a period near the largest value would overflow.
      const bool early = last != 0 && (now < last || now - last < period);
      if (early) {
        if (!reliable) continue;
        const std::uint64_t at = period > UINT64_MAX - last ? UINT64_MAX : last + period;
        if (at > due) due = at;
      }
      m_thinned.push_back(record);
    }
    lend(values, hlaapi::AttributeHandleFriend::create(attribute), data, length);
  }
  for (AttributeInstance* record : m_thinned) record->setLastDeliveryTime(due != 0 ? due : now);
  m_thinned.clear();
  return due;
}

// ---- the callback ----

bool OMmgrLRC::callbackReflectAttributeValues(MsgAttributeValues* message) {
  if (!message) return true;
  hlaapi::AttributeHandleValueMap values;
  std::uint64_t due = 0;
  std::unique_ptr<RemoteUpdateRegionSetCopy> sent;
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    if (!m_lrc->isJoined() || !m_objects) return true;
    ObjectInstanceLRC* object = m_objects->getObject(message->getObject());
    if (!object) return true;
    // An object whose discovery still waits for an attribute in scope is not known to the
    // federate yet: nothing of it is delivered.
    if (object->isDiscoveryDelayed()) return true;
    if (m_updateRatesEnabled)
      due = filterReflectedAttributesWithRates(*object, *message, values);
    else
      filterReflectedAttributes(*object, *message, values);
    // The sender's update region set goes with the values when the federation conveys it: as it
    // was sent, when the reflection was judged on its way in.
    if (due == 0 && !values.empty() && m_lrc->conveyRegionDesignatorSets()) {
      if (const RegionVerdict* verdict = message->regionVerdict.get()) {
        if (verdict->sent) sent = std::make_unique<RemoteUpdateRegionSetCopy>(*verdict->sent);
      } else if (m_matchedRegionSet) {
        sent = std::make_unique<RemoteUpdateRegionSetCopy>(m_matchedRegionSet);
      }
    }
    m_matchedRegionSet = nullptr;
    if (due == 0) {
      // Every reflection received counts for the MOM, under the registered class; only one that
      // reaches the federate counts as a callback of the instance.
      if constexpr (kHasMom) {
        if (MOM_LRC* agent = m_lrc->momAgent()) {
          const std::uint32_t objectClass = object->getRegisteredClass();
          agent->reflectReceived(objectClass, message->getObject(), message->getTransportationType());
          if (!values.empty())
            agent->ReflectAttributeValuesCalled(objectClass, message->getObject(), object->countReflection());
        }
      }
    }
  }
  if (due != 0) {
    message->dueTime = due;
    if (m_lrc->callbackQueue()->delay(message)) return false;
    // Only a queue that is switched off refuses: the federate is leaving, and the dispatcher
    // frees the message.
    const std::uint64_t now = OsGetTimeCountMks();
    m_logger->logMessage("OMmgrLRC.callbackReflectAttributeValues", Logger::SEVERITY_WARNING, m_strings,
                         ltxt::REFLECTION_NOT_DELAYED, message->getObject(),
                         static_cast<unsigned long long>(due > now ? due - now : 0));
    return true;
  }
  if (values.empty()) return true;
  hlaapi::FederateAmbassador* ambassador = m_lrc->federateAmbassador();
  if (!ambassador) return true;

  const hlaapi::ObjectInstanceHandle object = hlaapi::ObjectInstanceHandleFriend::create(message->getObject());
  hlaapi::VariableLengthData tag;
  if (message->getTagLength() != 0)
    tag.setDataPointer(const_cast<char*>(message->getTag()), message->getTagLength());
  federate::Delivered d;
  const bool tso = message->isTSO();
  d.sentOrder = tso ? hlaapi::TIMESTAMP : hlaapi::RECEIVE;
  d.receivedOrder = tso && isTimeConstrained() && !message->receivedLate() ? hlaapi::TIMESTAMP : hlaapi::RECEIVE;
  d.transportation = federate::interfaceTransportation(message->getTransportationType());
  d.time = message->getLogicalTime();
  const hlaapi::MessageRetractionHandle retraction =
      hlaapi::MessageRetractionHandleFriend::create(message->getRetractHandle());
  if (d.time && tso) d.retraction = &retraction;
  const std::uint32_t source = message->getSourceFederate();
  const hlaapi::FederateHandle producer = hlaapi::FederateHandleFriend::create(source);
  if (m_lrc->conveyProducingFederate() && source != kRTIfederateHandle) d.producer = &producer;

  conveyRegions(std::move(sent), [&](const std::set<hlaapi::RegionHandle>* regions) {
    d.sentRegions = regions;
    m_lrc->deliver(
        SID_reflectAttributeValues, [&] { federate::reflectAttributeValues(*ambassador, object, values, tag, d); },
        [&] { return federate::deliveredTexts(object.toString(), values, tag, d); });
  });
  return true;
}

void OMmgrLRC::conveyRegions(std::unique_ptr<RemoteUpdateRegionSetCopy> copy,
                             const std::function<void(const std::set<hlaapi::RegionHandle>*)>& deliver) {
  // Only the delivering thread sets the conveyed set; a nested delivery finds it held and
  // conveys nothing, so that the outer callback's region queries keep their answers.
  if (copy) {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    if (m_conveyedRegionSet)
      copy.reset();
    else
      m_conveyedRegionSet = copy.get();
  }
  if (!copy) {
    deliver(nullptr);
    return;
  }
  struct Release {
    OMmgrLRC& om;
    ~Release() {
      std::lock_guard<std::mutex> lock(om.m_lrc->stateMutex());
      om.m_conveyedRegionSet = nullptr;
    }
  } release{*this};
  std::set<hlaapi::RegionHandle> regions;
  copy->fillRegionHandleSet(regions);
  deliver(&regions);
}

}  // namespace zorv
