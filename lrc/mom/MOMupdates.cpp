// The HLAfederate instance of the own federate: subscribers (140, 141, 142 peer to peer),
// requested updates (145), the state change of 149, on-change and periodic sends.
#include <RTI/encoding/BasicDataElements.h>
#include <RTI/encoding/HLAhandleEncoding.h>

#include <algorithm>

#include "lrc/core/LRC.h"
#include "lrc/mom/MOM_LRC.h"
#include "lrc/objects/OMmgrLRC.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/TimeMgrLRC.h"
#include "messages/MsgAttributeValues.h"
#include "messages/MsgBasic.h"
#include "messages/MsgRawData.h"
#include "messages/RTImessageFactory.h"
#include "runtime/Bitmask.h"
#include "runtime/Logger.h"
#include "runtime/linux_gates.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {

// The vector has exactly as many elements as the message has integers, so the handlers below can
// check the size once and then index freely.
std::vector<std::uint32_t> integersOf(const MsgRawData& message) {
  std::vector<std::uint32_t> out(message.getIntCount());
  for (unsigned i = 0; i < out.size(); ++i) message.getInt(i, out[i]);
  return out;
}

// The upper 16 bits mark an instance of this kind and the lower 16 hold the handle of the federate
// that owns it. An object ending in 0x0005 is therefore addressed to federate 5, which is what the
// destinations below rely on.
bool isMomInstance(std::uint32_t object) { return (object & 0xFFFF0000u) == MOM_LRC::kMomInstanceMark; }

// Encodes as a signed 32-bit big-endian integer: 3 becomes the bytes 00 00 00 03.
hlaapi::VariableLengthData count32(std::uint32_t n) {
  return hlaapi::HLAinteger32BE(static_cast<std::int32_t>(n)).encode();
}

}  // namespace

// ---- subscribing side ----

bool MOM_LRC::addObjectInstanceSubscriber(std::uint32_t object, std::uint32_t rateIndex,
                                          const std::vector<std::uint32_t>& handles, const std::vector<bool>& active,
                                          std::uint32_t first) {
  // Handles before first are left out, while active has to hold one flag for each handle from
  // first on, because the receiver matches bit 0 to the first handle sent. With handles {7, 8, 9}
  // and first 1, the message carries 8 and 9 and active has two entries. A first equal to the size
  // is allowed and sends no handles.
  if (!enabled() || !isMomInstance(object) || first > handles.size()) return false;
  std::vector<unsigned> values{object, rateIndex};
  values.insert(values.end(), handles.begin() + first, handles.end());
  std::vector<unsigned char> mask(bitmaskSize(static_cast<unsigned>(active.size())), 0);
  // With no flags the mask is empty and there is no byte to write to.
  if (!mask.empty()) setBitmask(mask.data(), active);
  MsgRawData message(MsgRawData::TYPE_140, values, static_cast<unsigned>(mask.size()), mask.data());
  message.addDestination(object & 0xFFFFu);
  return m_messageFactory->send(&message, m_messageFactory->getFederationID());
}

// Sending no handles has a meaning of its own: when first equals the size, the message holds just
// the object, and the receiver then drops this federate from each of its attributes. A caller with
// nothing to remove must not call this.
bool MOM_LRC::removeObjectInstanceSubscriber(std::uint32_t object, const std::vector<std::uint32_t>& handles,
                                             std::uint32_t first) {
  if (!enabled() || !isMomInstance(object) || first > handles.size()) return false;
  std::vector<unsigned> values{object};
  values.insert(values.end(), handles.begin() + first, handles.end());
  MsgRawData message(MsgRawData::TYPE_141, values, 0, nullptr);
  message.addDestination(object & 0xFFFFu);
  return m_messageFactory->send(&message, m_messageFactory->getFederationID());
}

// Builds the same message from values already laid out as object followed by attributes, but
// queues it in out, so that the caller decides when to send it. Nothing is appended if the object
// is not one of these instances.
void MOM_LRC::removeObjectInstanceSubscriber(const std::vector<std::uint32_t>& values,
                                             std::vector<std::unique_ptr<MsgRawData>>& out) const {
  if (!enabled() || values.empty() || !isMomInstance(values[0])) return;
  auto message = std::make_unique<MsgRawData>(MsgRawData::TYPE_141, std::vector<unsigned>(values.begin(), values.end()),
                                              0, nullptr);
  message->addDestination(values[0] & 0xFFFFu);
  out.push_back(std::move(message));
}

// Asks the owning federate for its update region set; the overload further down that takes a
// MsgLong answers with a message of type 129.
bool MOM_LRC::addUpdateRegionSetSubscriber(std::uint32_t object) {
  if (!enabled() || !isMomInstance(object)) return false;
  MsgLong message(MsgLong::TYPE_142, object, 0, 0);
  message.addDestination(object & 0xFFFFu);
  return m_messageFactory->send(&message, m_messageFactory->getFederationID());
}

// ---- subscriber lists (LRC state mutex held) ----

MOM_LRC::AttributeIndex MOM_LRC::setAttributeSubscriber(std::uint32_t attribute, std::uint32_t federate) {
  // Returns the index only when the federate was newly added. An unknown attribute and a repeated
  // subscription both give kNoAttribute, so the caller sends initial values once per subscription
  // and lists never hold a federate twice.
  const AttributeIndex index = findAttribute(attribute);
  if (index == kNoAttribute) return kNoAttribute;
  auto& list = m_attributes[index].subscribers;
  if (std::find(list.begin(), list.end(), federate) != list.end()) return kNoAttribute;
  list.push_back(federate);
  return index;
}

void MOM_LRC::removeAttributeSubscriber(std::uint32_t attribute, std::uint32_t federate) {
  const AttributeIndex index = findAttribute(attribute);
  if (index == kNoAttribute) return;
  auto& list = m_attributes[index].subscribers;
  // Nothing changes if the federate is not in the list, so a removal may be repeated.
  list.erase(std::remove(list.begin(), list.end(), federate), list.end());
}

void MOM_LRC::removeAttributesSubscriber(std::uint32_t federate) {
  for (auto& a : m_attributes) a.subscribers.erase(std::remove(a.subscribers.begin(), a.subscribers.end(), federate),
                                                   a.subscribers.end());
}

// ---- owning side ----

std::unique_ptr<MsgRawData> MOM_LRC::owedSetFor(const std::vector<std::uint32_t>& destinations) {
  // m_setOwed holds the federates that have yet to receive the update region set. The callers hold
  // the state mutex, and each one must send the returned message, because the debt is cancelled
  // here and not on sending.
  if (m_setOwed.empty() || !m_updateRegionSetMessage) return nullptr;
  std::unique_ptr<MsgRawData> form;
  for (std::uint32_t federate : destinations) {
    // With {3, 5} owed and destinations {5, 7}, the message goes to 5 alone and {3} stays owed. If
    // none of the destinations is owed, no message is built and the result is null.
    if (m_setOwed.erase(federate) == 0) continue;
    if (!form) {
      form = std::make_unique<MsgRawData>(MsgRawData::TYPE_129, m_updateRegionSetMessage->getDataLength(),
                                          m_updateRegionSetMessage->getData());
      form->setSourceFederate(m_federation, kRTI);
    }
    form->addDestination(federate);
  }
  return form;
}

// Accepts null, so callers can pass on the result of owedSetFor untested. It is called after the
// state mutex is released and before the values are sent, so that the region set goes out ahead of
// the values that refer to it.
void MOM_LRC::sendOwedSet(std::unique_ptr<MsgRawData> form) {
  if (form) m_messageFactory->send(form.get(), m_federation);
}

void MOM_LRC::addObjectInstanceSubscriber(std::unique_ptr<MsgRawData> message) {
  const std::uint32_t subscriber = message->getSourceFederate();
  // Layout: instance, rate, then attributes. The size is tested first in the condition below
  // because v.size() - 2 would wrap round to a huge number for fewer than two integers.
  const std::vector<std::uint32_t> v = integersOf(*message);
  // The instance, the rate and one flag per listed attribute.
  if (v.size() < 2 || message->getDataLength() < bitmaskSize(static_cast<unsigned>(v.size() - 2))) {
    logMalformed("MOM_LRC.addObjectInstanceSubscriber", 140, subscriber);
    return;
  }
  // The marker alone is not enough on this side: the instance must be this federate's own.
  if (!enabled() || v[0] != (kMomInstanceMark | ownFederate())) return;
  const auto* mask = reinterpret_cast<const unsigned char*>(message->getData());
  std::unique_ptr<MsgAttributeValues> answer;
  std::unique_ptr<MsgRawData> form;
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    // The state may have changed while this thread waited for the mutex, so the cheap test before
    // the lock is repeated under it.
    if (!enabled()) return;
    const bool autoProvide = m_lrc->autoProvide();
    MsgAttributeValues::AttributeList values;
    for (std::size_t i = 2; i < v.size(); ++i) {
      const bool active = isBitSet(mask, static_cast<unsigned>(i - 2));
      // The subscriber is recorded before the other conditions are looked at, so a passive
      // subscription, or one made with auto-provide off, still receives later updates. It just
      // gets no initial value now.
      const AttributeIndex index = setAttributeSubscriber(v[i], subscriber);
      if (index == kNoAttribute || !autoProvide || !active) continue;
      if (!m_attributes[index].isStatic) renewAttribute(index);
      // The list stores pointers into m_attributes, which is why the message has to be built
      // before the mutex is released.
      values.emplace_back(m_attributes[index].handle, &m_attributes[index].value);
    }
    // Built under the mutex: the values are copied before another thread renews them.
    if (!values.empty()) {
      answer = std::make_unique<MsgAttributeValues>(TRANSPORTATION_RELIABLE, m_momObjectInstance, values,
                                                    hlaapi::VariableLengthData(), m_updateRegionSetId,
                                                    m_updateRegionSetVersion, nullptr, 0);
      form = owedSetFor({subscriber});
    }
  }
  if (!answer) return;
  if (form) {
    // To where the answer goes.
    form = std::make_unique<MsgRawData>(MsgRawData::TYPE_129, form->getDataLength(), form->getData());
    form->setSourceFederate(m_federation, kRTI);
    form->addDestination(message->getSender());
    sendOwedSet(std::move(form));
  }
  // Replies go to the sender of the request, whereas the subscriber lists are keyed by its source
  // federate. That is why the owed set above was looked up by one and addressed to the other.
  answer->setSourceFederate(m_federation, kRTI);
  answer->addDestination(message->getSender());
  m_messageFactory->send(answer.get(), m_federation);
}

void MOM_LRC::removeObjectInstanceSubscriber(std::unique_ptr<MsgRawData> message) {
  const std::vector<std::uint32_t> v = integersOf(*message);
  // Source 0 marks a message from the CRC, which names the subscriber in v[0] and lists attributes
  // from index 2. A message straight from a federate stands for that federate itself and lists
  // them from index 1.
  const bool fromCRC = message->getSourceFederate() == 0;
  if (v.size() < (fromCRC ? 2u : 1u)) {
    logMalformed("MOM_LRC.removeObjectInstanceSubscriber", 141, message->getSourceFederate());
    return;
  }
  const std::uint32_t subscriber = fromCRC ? v[0] : message->getSourceFederate();
  const std::size_t first = fromCRC ? 2 : 1;
  if (!enabled()) return;
  std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
  if (!enabled()) return;
  // No attributes after the header means each of them. From federate 5, {instance} removes 5
  // everywhere, while {instance, 40} removes it from attribute 40 only.
  if (v.size() == first)
    removeAttributesSubscriber(subscriber);
  else
    for (std::size_t i = first; i < v.size(); ++i) removeAttributeSubscriber(v[i], subscriber);
}

void MOM_LRC::addUpdateRegionSetSubscriber(std::unique_ptr<MsgLong> message) {
  if (!enabled() || message->getValue() != (kMomInstanceMark | ownFederate())) return;
  std::unique_ptr<MsgRawData> answer;
  {
    // A copy of the prebuilt set, which a restore may rebuild meanwhile; sent after the mutex.
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    if (!enabled() || !m_updateRegionSetMessage) return;
    answer = std::make_unique<MsgRawData>(MsgRawData::TYPE_129, m_updateRegionSetMessage->getDataLength(),
                                          m_updateRegionSetMessage->getData());
    answer->setSourceFederate(m_federation, kRTI);
    // The federate is about to get the set, so it is struck off here; otherwise owedSetFor would
    // send it a second copy with the next update.
    m_setOwed.erase(message->getSourceFederate());
  }
  answer->addDestination(message->getSender());
  m_messageFactory->send(answer.get(), m_federation);
}

void MOM_LRC::provideAttributeUpdate(std::unique_ptr<MsgRawData> message) {
  const std::vector<std::uint32_t> v = integersOf(*message);
  // The third integer is the length of the tag in the data part. It is checked against the real
  // data length here, so the copy into the tag below stays within the message.
  if (v.size() < 3 || v[2] > message->getDataLength()) {
    logMalformed("MOM_LRC.provideAttributeUpdate", 145, message->getSourceFederate());
    return;
  }
  if (v[0] != (kMomInstanceMark | ownFederate()) || !enabled()) return;
  std::unique_ptr<MsgAttributeValues> answer;
  std::unique_ptr<MsgRawData> form;
  std::set<std::uint32_t> destinations;
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    if (!enabled()) return;
    MsgAttributeValues::AttributeList values;
    for (std::size_t i = 3; i < v.size(); ++i) {
      const AttributeIndex index = findAttribute(v[i]);
      // Attributes that nobody subscribes to are neither renewed nor sent, even if they were asked
      // for by name.
      if (index == kNoAttribute || m_attributes[index].subscribers.empty()) continue;
      if (!m_attributes[index].isStatic) renewAttribute(index);
      // One message serves the union of the subscribers. If one attribute has subscriber 2 and
      // another has 2 and 4, both federates receive both values.
      destinations.insert(m_attributes[index].subscribers.begin(), m_attributes[index].subscribers.end());
      values.emplace_back(m_attributes[index].handle, &m_attributes[index].value);
    }
    if (!destinations.empty()) {
      hlaapi::VariableLengthData tag;
      if (v[2] != 0) tag.setData(message->getData(), v[2]);
      answer = std::make_unique<MsgAttributeValues>(TRANSPORTATION_RELIABLE, m_momObjectInstance, values, tag,
                                                    m_updateRegionSetId, m_updateRegionSetVersion, nullptr, 0);
      // Done under the same lock as the values, so the set and the version stated in the update
      // belong together.
      form = owedSetFor({destinations.begin(), destinations.end()});
    }
  }
  if (!answer) return;
  sendOwedSet(std::move(form));
  answer->setSourceFederate(m_federation, kRTI);
  answer->addDestinations(destinations);
  m_messageFactory->send(answer.get(), m_federation);
}

void MOM_LRC::modifyAttributeState(std::unique_ptr<MsgRawData> message) {
  // The first integer is not used here, but it counts towards the four, since object, attribute
  // and ownership are read from positions 1 to 3.
  if (message->getIntCount() < 4) {
    logMalformed("MOM_LRC.modifyAttributeState", 149, message->getSourceFederate());
    return;
  }
  if (!enabled()) return;
  // The stack and its object manager can each be absent, in which case the request is dropped
  // silently. The state mutex is not taken here before the manager is called.
  OMmgrLRC* objects = m_lrc->stack() ? m_lrc->stack()->objectManager() : nullptr;
  if (!objects) return;
  std::uint32_t object = 0, attribute = 0, owned = 0;
  message->getInt(1, object);
  message->getInt(2, attribute);
  message->getInt(3, owned);
  if (owned != 0)
    objects->OwnershipIsSetByMOM(object, attribute);
  else
    objects->OwnershipIsTakenAwayByMOM(object, attribute);
}

// ---- re-encoders ----

namespace {

// The re-encoder names of the dynamic attributes 13 to 31, the sources of their log lines.
const char* const kRenewSources[MOM_LRC::kAttributeCount - MOM_LRC::A_FIRST_DYNAMIC] = {
    "MOM_LRC.renewHLAlogicalTime", "MOM_LRC.renewHLAlookahead", "MOM_LRC.renewHLAGALT", "MOM_LRC.renewHLALITS",
    "MOM_LRC.renewHLAROlength", "MOM_LRC.renewHLATSOlength", "MOM_LRC.renewHLAreflectionsReceived",
    "MOM_LRC.renewHLAupdatesSent", "MOM_LRC.renewHLAinteractionsReceived", "MOM_LRC.renewHLAinteractionsSent",
    "MOM_LRC.renewHLAobjectInstancesThatCanBeDeleted", "MOM_LRC.renewHLAobjectInstancesUpdated",
    "MOM_LRC.renewHLAobjectInstancesReflected", "MOM_LRC.renewHLAobjectInstancesDeleted",
    "MOM_LRC.renewHLAobjectInstancesRemoved", "MOM_LRC.renewHLAobjectInstancesRegistered",
    "MOM_LRC.renewHLAobjectInstancesDiscovered", "MOM_LRC.renewHLAtimeGrantedTime",
    "MOM_LRC.renewHLAtimeAdvancingTime"};

}  // namespace

// Rewrites the stored value in place, so pointers to it stay valid. The callers hold the state
// mutex. Indexes below A_FIRST_DYNAMIC are static and return untouched; the same test keeps the
// lookup in kRenewSources within its table.
void MOM_LRC::renewAttribute(AttributeIndex index) {
  if (index < A_FIRST_DYNAMIC || index >= kAttributeCount) return;
  hlaapi::VariableLengthData& value = m_attributes[index].value;
  // Without time management there is no time manager: no time, no queued message.
  const TimeMgrLRC* time = m_lrc->stack() ? m_lrc->stack()->timeManager() : nullptr;
  // A value is assigned only once its encoding has succeeded, so an exception leaves the old bytes
  // intact. Catching it here lets the caller carry on with the remaining attributes.
  try {
    switch (index) {
      case 13:
        // A logical time is wrapped even when empty: four zero bytes.
        value = encodeHandle(time ? time->encodeLogicalTime() : hlaapi::VariableLengthData());
        break;
      case 14:
      case 15:
      case 16: {
        // No lookahead (not regulating), no GALT, no LITS: the empty handle.
        const hlaapi::VariableLengthData encoded =
            !time ? hlaapi::VariableLengthData()
                  : index == 14 ? time->encodeLookahead() : index == 15 ? time->encodeGALT() : time->encodeLITS();
        value = encoded.size() != 0 ? encodeHandle(encoded) : m_encodedEmptyHandle;
        break;
      }
      case 17:
        value = count32(m_lrc->countQueuedCallbacks());
        break;
      case 18:
        value = count32(time ? time->countQueuedTSO() : 0);
        break;
      case 19: value = count32(m_reflectionsReceived.load()); break;
      case 20: value = count32(m_updatesSent.load()); break;
      case 21: value = count32(m_interactionsReceived.load()); break;
      case 22: value = count32(m_interactionsSent.load()); break;
      case 23: {
        const OMmgrLRC* objects = m_lrc->stack() ? m_lrc->stack()->objectManager() : nullptr;
        value = count32(objects ? objects->countOwnedObjects() : 0);
        break;
      }
      case 24: value = count32(m_objectInstancesUpdated.load()); break;
      case 25: value = count32(m_objectInstancesReflected.load()); break;
      case 26: value = count32(m_objectInstancesDeleted.load()); break;
      case 27: value = count32(m_objectInstancesRemoved.load()); break;
      case 28: value = count32(m_objectInstancesRegistered.load()); break;
      case 29: value = count32(m_objectInstancesDiscovered.load()); break;
      case A_TIME_GRANTED_TIME:
      case A_TIME_ADVANCING_TIME: {
        // Gives the milliseconds spent in one state since the previous renewal. With 400000
        // microseconds kept and a stretch running from 1000000 to 1600000, the total is 1000000
        // and the value 1000.
        const std::uint64_t now = OsGetTimeCountMks();
        const bool granted = index == A_TIME_GRANTED_TIME;
        std::uint64_t& since = granted ? m_grantedSince : m_advancingSince;
        std::uint64_t& kept = granted ? m_grantedMicroseconds : m_advancingMicroseconds;
        const bool counting = granted ? !m_timeAdvancing : m_timeAdvancing;
        // The running stretch is added only for the state that is current. The comparison keeps
        // the unsigned subtraction from wrapping if the clock reads no later than the start.
        const std::uint64_t total = kept + (counting && now > since ? now - since : 0);
        // Reading resets the measurement, whichever path asked for it, so a requested update also
        // starts a new interval for the periodic one. Moving the start for the state that is not
        // current does no harm, as TimeAdvancingState sets it again on entry.
        since = now;
        kept = 0;
        value = count32(static_cast<std::uint32_t>(total) / 1000u);
        break;
      }
      default:
        break;
    }
  } catch (...) {
    // The previous value stays and is sent.
    logData(kRenewSources[index - A_FIRST_DYNAMIC], Logger::SEVERITY_ERROR);
  }
}

// ---- on-change notifications ----

void MOM_LRC::storeAndNotify(AttributeIndex index, const hlaapi::VariableLengthData& value) {
  std::unique_ptr<MsgAttributeValues> message;
  std::unique_ptr<MsgRawData> form;
  std::vector<std::uint32_t> subscribers;
  {
    // Takes the state mutex itself, so callers must have released it. The value is stored even
    // when nobody subscribes, which keeps it current for a later subscriber.
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    if (!enabled()) return;
    m_attributes[index].value = value;
    // Copied, because the live list may change as soon as the mutex is released and the addresses
    // are needed after that.
    subscribers = m_attributes[index].subscribers;
    if (subscribers.empty()) return;
    MsgAttributeValues::AttributeList values{{m_attributes[index].handle, &m_attributes[index].value}};
    message = std::make_unique<MsgAttributeValues>(TRANSPORTATION_RELIABLE, m_momObjectInstance, values,
                                                   hlaapi::VariableLengthData(), m_updateRegionSetId,
                                                   m_updateRegionSetVersion, nullptr, 0);
    form = owedSetFor(subscribers);
  }
  sendOwedSet(std::move(form));
  message->addDestinations(subscribers);
  m_messageFactory->send(message.get(), m_federation);
}

void MOM_LRC::ConstrainedStateChanged(bool on) {
  if (enabled()) storeAndNotify(A_TIME_CONSTRAINED, on ? m_encodedTrue : m_encodedFalse);
}
void MOM_LRC::RegulatingStateChanged(bool on) {
  if (enabled()) storeAndNotify(A_TIME_REGULATING, on ? m_encodedTrue : m_encodedFalse);
}
void MOM_LRC::AsynchronousDeliverySwitchChanged(bool on) {
  if (enabled()) storeAndNotify(A_ASYNCHRONOUS_DELIVERY, on ? m_encodedTrue : m_encodedFalse);
}
void MOM_LRC::FederateSaveBegun() {
  if (!enabled()) return;
  // The thread is joined before the new state goes out, so no periodic update can follow it. The
  // join waits for a loop that takes the state mutex, so calling this with that mutex held could
  // deadlock.
  stopPeriodicUpdate();
  storeAndNotify(A_FEDERATE_STATE, count32(3));
}
void MOM_LRC::FederateRestoreBegun() {
  if (!enabled()) return;
  stopPeriodicUpdate();
  storeAndNotify(A_FEDERATE_STATE, count32(5));
}
void MOM_LRC::FederateNowActive() {
  if (!enabled()) return;
  // The state is published before the thread restarts, so the first periodic update comes after
  // it. A report period of 0 leaves the thread stopped.
  storeAndNotify(A_FEDERATE_STATE, m_encodedTrue);
  if (m_reportPeriod.load() != 0) startPeriodicUpdate();
}

void MOM_LRC::TimeAdvancingState(bool advancing) {
  if (!enabled()) return;
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    // A repeated report of the same state must not restart the running stretch, and it sends no
    // notification either.
    if (advancing == m_timeAdvancing) return;
    const std::uint64_t now = OsGetTimeCountMks();
    // Closes the stretch of the state being left and opens the other at the same instant, so no
    // time is lost or counted twice. Granted since 100 and switched at 250 adds 150 to the granted
    // total and starts the advancing stretch at 250.
    if (advancing) {
      m_advancingSince = now;
      m_grantedMicroseconds += now > m_grantedSince ? now - m_grantedSince : 0;
    } else {
      m_grantedSince = now;
      m_advancingMicroseconds += now > m_advancingSince ? now - m_advancingSince : 0;
    }
    m_timeAdvancing = advancing;
  }
  // Outside the block above, because storeAndNotify locks the same mutex.
  storeAndNotify(A_TIME_MANAGER_STATE, advancing ? m_encodedTrue : m_encodedFalse);
}

// ---- the periodic thread ----

bool MOM_LRC::startPeriodicUpdate() {
  std::lock_guard<std::mutex> lock(m_threadLock);
  // A joinable thread means that the loop has been started and not yet stopped; a second start is
  // then a success without effect.
  if (m_periodicUpdateThread.joinable()) return true;
  // Set before the thread exists, since the loop tests it first and would otherwise end at once.
  // It is taken back if the thread cannot be created.
  m_periodicUpdateRunning = true;
  try {
    m_periodicUpdateThread = std::thread([this] { periodicLoop(); });
  } catch (...) {
    m_periodicUpdateRunning = false;
    m_logger->logMessage("MOM_LRC.startPeriodicUpdate", Logger::SEVERITY_ERROR, m_resources, ltxt::THREAD_NOT_STARTED);
    return false;
  }
  return true;
}

void MOM_LRC::stopPeriodicUpdate() {
  std::lock_guard<std::mutex> lock(m_threadLock);
  {
    // The flag changes under the lock that the loop holds while testing it. Without that, the
    // notification could fall between the test and the wait, and the join would last a whole
    // period.
    std::lock_guard<std::mutex> wake(m_wakeLock);
    m_periodicUpdateRunning = false;
  }
  m_wake.notify_all();
  // Joined with m_threadLock held, which works because the loop does not take that lock; it also
  // keeps a concurrent start out until the old thread is gone. The periodic thread must not call
  // this itself, as it would be joining itself.
  if (m_periodicUpdateThread.joinable()) m_periodicUpdateThread.join();
}

void MOM_LRC::setReportPeriod(std::uint32_t seconds) {
  // Stored first, so that a newly started loop sees it. A loop already waiting is not woken: after
  // a change from 60 to 5 the current wait still runs its 60 seconds, and the next one takes 5.
  m_reportPeriod = seconds;
  if (seconds == 0)
    stopPeriodicUpdate();
  else
    startPeriodicUpdate();
}

// Sends first and waits afterwards, so a started thread reports at once and not after one period.
void MOM_LRC::periodicLoop() {
  while (m_periodicUpdateRunning.load()) {
    std::unique_ptr<MsgAttributeValues> message;
    std::unique_ptr<MsgRawData> form;
    std::set<std::uint32_t> destinations;
    if (enabled()) {
      std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
      if (enabled()) {
        MsgAttributeValues::AttributeList values;
        values.reserve(kAttributeCount - A_FIRST_DYNAMIC);
        for (AttributeIndex i = A_FIRST_DYNAMIC; i < kAttributeCount; ++i) {
          if (m_attributes[i].subscribers.empty()) continue;
          // The values are renewed and copied into the message under one hold of the mutex, so one
          // update shows a single consistent moment. The sending happens after it is released.
          renewAttribute(i);
          destinations.insert(m_attributes[i].subscribers.begin(), m_attributes[i].subscribers.end());
          values.emplace_back(m_attributes[i].handle, &m_attributes[i].value);
        }
        if (!destinations.empty()) {
          message = std::make_unique<MsgAttributeValues>(TRANSPORTATION_RELIABLE, m_momObjectInstance, values,
                                                         hlaapi::VariableLengthData(), m_updateRegionSetId,
                                                         m_updateRegionSetVersion, nullptr, 0);
          form = owedSetFor({destinations.begin(), destinations.end()});
        }
      }
    }
    if (message) {
      sendOwedSet(std::move(form));
      message->setSourceFederate(m_federation, kRTI);
      message->addDestinations(destinations);
      m_messageFactory->send(message.get(), m_federation);
      ++m_periodicSent;
    }
    // A period that reads as 0 or negative gives one second; a stop wakes the wait at once.
    const std::int32_t period = static_cast<std::int32_t>(m_reportPeriod.load());
    // The report period is unsigned, so a value such as 0xFFFFFFFF turns into -1 and gives one
    // second.
    const unsigned seconds = period > 0 ? static_cast<unsigned>(period) : 1u;
    std::unique_lock<std::mutex> wake(m_wakeLock);
    // The condition is tested before the first sleep as well, so a stop that came while the update
    // was being sent ends the wait immediately.
    m_wake.wait_for(wake, std::chrono::seconds(seconds), [this] { return !m_periodicUpdateRunning.load(); });
  }
}

}  // namespace zorv
