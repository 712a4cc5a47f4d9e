// MOM interactions: the route of those the own federate sends, the dispatch of those that
// reach it (146), the report subscriber lists (143, 144), and the reports themselves.
#include <RTI/encoding/BasicDataElements.h>
#include <RTI/encoding/HLAhandleEncoding.h>
#include <RTI/encoding/HLAvariableArray.h>

#include <algorithm>
#include <exception>

#include "hla/types/HandleFriends.h"
#include "lrc/core/HLAServiceMapper.h"
#include "lrc/core/LRC.h"
#include "lrc/mom/MOM_LRC.h"
#include "messages/MsgBasic.h"
#include "messages/MsgInteraction.h"
#include "messages/MsgRawData.h"
#include "messages/RTImessageFactory.h"
#include "runtime/Logger.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {

// Parameter tables hold plain numbers while ParameterMap is keyed by handle objects, so every
// lookup and insertion in this file converts through here.
hlaapi::ParameterHandle parameter(std::uint32_t handle) { return hlaapi::ParameterHandleFriend::create(handle); }

// The number of a handle wrapped as HLAhandle; throws when the bytes are not one.
template <class Friend>
std::uint32_t decodeWrapped(const hlaapi::VariableLengthData& value) {
  // Two layers come off: HLAhandleEnc2HandleEnc strips the HLAhandle wrapping, then the Friend
  // decodes the inner bytes and yields the number. Callers must catch what it throws; they treat a
  // result of 0 the same way, as no usable handle.
  return Friend::getId(Friend::decode(hlaapi::HLAhandleEnc2HandleEnc(value)));
}

}  // namespace

// ---- class tests ----

std::uint32_t MOM_LRC::getInteractionSubscribedByRTI(std::uint32_t interactionClass) const {
  if (!enabled()) return 0;
  // Climbs from the given class towards the root and stops at the first class found in either
  // table, so the result may be an ancestor of the argument. The bound on level ends the walk even
  // if the superclass table held a loop. With classes 9 -> 5 -> 2 and only 5 in a table, 9 is
  // missed, 5 matches and 5 is returned.
  for (std::size_t level = 0; interactionClass != 0 && level <= m_interactionSuperclass.size(); ++level) {
    for (std::uint32_t c : m_federationInteractions)
      if (c == interactionClass) return c;
    for (const auto& s : m_subscribedInteractions)
      if (s.interactionClass == interactionClass) return interactionClass;
    interactionClass = superclassOf(interactionClass);  // 0 for a top-level or unknown class
  }
  return 0;
}

// Compares handles directly with the table entries, so a subclass of a save interaction does not
// pass. The enabled() test comes first so that the table is not indexed while MOM is off.
bool MOM_LRC::isInteractionAllowedInSave(std::uint32_t interactionClass) const {
  return enabled() && (interactionClass == m_subscribedInteractions[I_SAVE_BEGUN].interactionClass ||
                       interactionClass == m_subscribedInteractions[I_SAVE_COMPLETE].interactionClass);
}

bool MOM_LRC::isInteractionAllowedInRestore(std::uint32_t interactionClass) const {
  return enabled() && interactionClass == m_subscribedInteractions[I_RESTORE_COMPLETE].interactionClass;
}

// Takes the class from the message and resolves it to a table index through
// findSubscribedInteraction, where isInteractionAllowedInSave compares a bare handle with the
// entries.
bool MOM_LRC::isInteractionAllowedInSaving(const MsgInteraction& message) const {
  if (!enabled()) return false;
  const SubscribedInteractionIndex index = findSubscribedInteraction(message.getInteractionClass());
  return index == I_SAVE_BEGUN || index == I_SAVE_COMPLETE;
}

bool MOM_LRC::isInteractionAllowedInRestoring(const MsgInteraction& message) const {
  return enabled() && findSubscribedInteraction(message.getInteractionClass()) == I_RESTORE_COMPLETE;
}

// ---- the sending end ----

bool MOM_LRC::sendInteractionToRTI(std::uint32_t interactionClass, const ParameterMap& parameters,
                                   const hlaapi::VariableLengthData& tag) {
  if (!enabled()) return false;
  const SubscribedInteractionIndex index = findSubscribedInteraction(interactionClass);
  // A class outside the served table has no single federate to act on it, so it goes to
  // destination 0 with its parameters untouched and without a check for HLAfederate.
  if (index == kNotServed) {
    MsgInteraction message(interactionClass, parameters, tag);
    message.addDestination(0u);
    return m_messageFactory->send(&message, m_federation);
  }
  const std::wstring& name = m_subscribedInteractions[index].name;
  const auto federate = parameters.find(parameter(m_federateParameter));
  // A bad request does not fail the caller's service: it is turned into a MOM exception report,
  // and that call returns true even when nobody subscribes to the report. The first argument is
  // false because the fault lies at the sending end, which puts the empty handle in HLAfederate.
  if (federate == parameters.end())
    return reportMOMexception(false, true, name, m_lrc->text(ltxt::MOM_PARAMETER_MISSING, L"HLAfederate"), tag);
  std::uint32_t target = 0;
  try {
    // Both a throwing decode and a handle that decodes to 0 end at the target == 0 test below, so
    // they give the same report; only the throwing one is logged too.
    target = decodeWrapped<hlaapi::FederateHandleFriend>(federate->second);
  } catch (...) {
    m_logger->logMessage("MOM_LRC.sendInteractionToRTI", Logger::SEVERITY_WARNING, m_resources, ltxt::MOM_DATA_FAILED);
    target = 0;
  }
  if (target == 0)
    return reportMOMexception(false, true, name, m_lrc->text(ltxt::MOM_PARAMETER_UNDECODABLE, L"HLAfederate"), tag);
  // HLAmodifyAttributeState goes to the CRC; a refused send fails the service.
  if (index == I_MODIFY_ATTRIBUTE_STATE) return preprocessInteractionAndSendToCRC(index, target, parameters, tag);
  // The remaining served interactions go directly to the federate named in HLAfederate, whose own
  // agent acts on them in receiveInteraction.
  MsgInteraction message(m_subscribedInteractions[index].interactionClass, parameters, tag);
  message.addDestination(target);
  return m_messageFactory->send(&message, m_federation);
}

// Returns true once the request has been dealt with, including when it was rejected with a report,
// and otherwise the result of the send. The caller has already decoded target and checked that it
// is not 0.
bool MOM_LRC::preprocessInteractionAndSendToCRC(SubscribedInteractionIndex index, std::uint32_t target,
                                                const ParameterMap& parameters, const hlaapi::VariableLengthData& tag) {
  if (index != I_MODIFY_ATTRIBUTE_STATE) return false;
  const SubscribedInteractionProperties& entry = m_subscribedInteractions[I_MODIFY_ATTRIBUTE_STATE];
  // Its constant true is what this method returns for a rejected request. handleOf discards that
  // value with the comma operator and returns false, which tells the code below to stop because a
  // report has already gone out.
  const auto fail = [&](unsigned number, const wchar_t* what) {
    reportMOMexception(false, true, entry.name, m_lrc->text(number, what), tag);
    return true;
  };
  // slot is the position in the entry's parameter table: 0 for the object instance, 1 for the
  // attribute, and 2, read separately below, for the state. instance picks the handle type to
  // decode. On success out is never 0.
  const auto handleOf = [&](unsigned slot, const wchar_t* what, bool instance, std::uint32_t& out) {
    const auto at = parameters.find(parameter(entry.parameters[slot]));
    if (at == parameters.end()) return fail(ltxt::MOM_PARAMETER_MISSING, what), false;
    try {
      out = instance ? decodeWrapped<hlaapi::ObjectInstanceHandleFriend>(at->second)
                     : decodeWrapped<hlaapi::AttributeHandleFriend>(at->second);
    } catch (...) {
      out = 0;
    }
    if (out == 0) return fail(ltxt::MOM_PARAMETER_UNDECODABLE, what), false;
    return true;
  };
  std::uint32_t object = 0, attribute = 0;
  if (!handleOf(0, L"HLAobjectInstance", true, object)) return true;
  if (!handleOf(1, L"HLAattribute", false, attribute)) return true;
  const auto state = parameters.find(parameter(entry.parameters[2]));
  if (state == parameters.end()) return fail(ltxt::MOM_PARAMETER_MISSING, L"HLAattributeState");
  std::uint32_t owned = 0;
  try {
    hlaapi::HLAinteger32BE decoded;
    // Any length other than four is thrown into the catch below, so it is reported exactly like
    // bytes the decoder refuses.
    if (state->second.size() != 4) throw std::exception();
    decoded.decode(state->second);
    // Any nonzero state counts as owned: bytes 00 00 00 05 decode to 5 and become 1, while 00 00
    // 00 00 stays 0.
    owned = decoded.get() != 0 ? 1 : 0;
  } catch (...) {
    return fail(ltxt::MOM_PARAMETER_UNDECODABLE, L"HLAattributeState");
  }
  // The receiver reads the four integers by position, so their order is part of the message
  // format: target, object, attribute, owned. An empty tag is passed as a null pointer with length
  // 0.
  MsgRawData message(MsgRawData::TYPE_149, std::vector<unsigned>{target, object, attribute, owned},
                     static_cast<unsigned>(tag.size()), tag.size() ? tag.data() : nullptr);
  message.addDestination(0u);
  // A report of a bad parameter completes the service; a send the factory refuses fails it.
  return m_messageFactory->send(&message, m_federation);
}

// ---- the receiving end ----

void MOM_LRC::receiveInteraction(std::unique_ptr<MsgInteraction> message) {
  // The message is owned here and freed on return, so a handler that needs its bytes later must
  // copy them. Nothing is thrown to the caller: both catch blocks below log and end the call.
  if (!enabled() || !message) return;
  try {
    const SubscribedInteractionIndex index = findSubscribedInteraction(message->getInteractionClass());
    switch (index) {
      // HLAsetTiming is handled in this file; the other served interactions go through
      // dispatchServed, and one it declines is logged with its class and sender.
      case I_SET_TIMING:
        setTiming(*message);
        return;
      default:
        // Index 1 travels as 149; a class that is no served interaction is not ours.
        if (dispatchServed(index, *message)) return;
        m_logger->logMessage("MOM_LRC.receiveInteraction", Logger::SEVERITY_ERROR, m_resources, ltxt::MOM_NOT_SERVED,
                             message->getInteractionClass(), message->getSourceFederate());
        return;
    }
  } catch (const hlaapi::Exception& e) {
    // The text's argument is a narrow string.
    const std::wstring what = e.what();
    // The temporary string lives until the end of this full statement, so the pointer from c_str()
    // is valid throughout the logMessage call.
    m_logger->logMessage("MOM_LRC.receiveInteraction", Logger::SEVERITY_ERROR, m_resources, ltxt::MOM_HANDLER_FAILED,
                         146u, std::string(what.begin(), what.end()).c_str());
  } catch (...) {
    m_logger->logMessage("MOM_LRC.receiveInteraction", Logger::SEVERITY_ERROR, m_resources, ltxt::MOM_DATA_FAILED);
  }
}

void MOM_LRC::setTiming(const MsgInteraction& message) {
  const SubscribedInteractionProperties& entry = m_subscribedInteractions[I_SET_TIMING];
  // The adjust handlers answer with an empty tag, whatever the request carried.
  const hlaapi::VariableLengthData tag;
  unsigned index = 0, length = 0;
  const void* data = nullptr;
  bool found = false;
  hlaapi::VariableLengthData value;
  // The loop runs through all parameters even after a match, since getNextParameter steps through
  // the message by updating index. The found flag keeps a later duplicate from replacing the first
  // value.
  for (unsigned n = message.getParameterCount(); n != 0; --n) {
    const std::uint32_t handle = message.getNextParameter(index, length, data);
    // The first occurrence counts.
    if (handle == entry.parameters[0] && !found) {
      found = true;
      // found is set even for a zero-length value, so an empty HLAreportPeriod is reported as
      // undecodable by the size test below and not as missing.
      if (length != 0) value.setData(data, length);
    }
  }
  if (!found) {
    // The first true names this federate in HLAfederate, because the fault was found at the
    // receiving end; the second marks a parameter error.
    reportMOMexception(true, true, entry.name, m_lrc->text(ltxt::MOM_PARAMETER_MISSING, L"HLAreportPeriod"), tag);
    return;
  }
  std::int32_t period = 0;
  try {
    if (value.size() != 4) throw std::exception();
    hlaapi::HLAinteger32BE decoded;
    decoded.decode(value);
    period = decoded.get();
  } catch (...) {
    reportMOMexception(true, true, entry.name, m_lrc->text(ltxt::MOM_PARAMETER_UNDECODABLE, L"HLAreportPeriod"), tag);
    return;
  }
  setReportPeriod(static_cast<std::uint32_t>(period));
}

void MOM_LRC::addInteractionSibscriber(std::unique_ptr<Msg2Long> notice) {
  if (!enabled()) return;
  const std::uint32_t reportClass = notice->getValue1(), federate = notice->getValue2();
  // m_reportLock guards the subscriber lists, which notices change here and in the removal below.
  // enabled() is tested again under the lock because MOM may have been switched off while this
  // thread waited.
  std::lock_guard<std::mutex> lock(m_reportLock);
  if (!enabled()) return;
  for (auto& p : m_publishedInteractions)
    if (p.interactionClass == reportClass) {
      // A repeated subscription is ignored, so a federate appears at most once per report class.
      // The removal below relies on this: it erases a single entry.
      if (std::find(p.subscribers.begin(), p.subscribers.end(), federate) == p.subscribers.end())
        p.subscribers.push_back(federate);
      return;
    }
}

void MOM_LRC::removeInteractionSibscriber(std::unique_ptr<Msg2Long> notice) {
  if (!enabled()) return;
  const std::uint32_t reportClass = notice->getValue1(), federate = notice->getValue2();
  std::lock_guard<std::mutex> lock(m_reportLock);
  for (auto& p : m_publishedInteractions)
    if (p.interactionClass == reportClass) {
      // A notice for a federate that is not in the list, or for an unknown report class, changes
      // nothing.
      const auto at = std::find(p.subscribers.begin(), p.subscribers.end(), federate);
      if (at != p.subscribers.end()) p.subscribers.erase(at);
      return;
    }
}

// ---- reports ----

unsigned MOM_LRC::serviceGroup(unsigned service) {
  // Tests run in order and the first match wins. The group is the number reportServiceInvocation
  // puts in the report's region. For example, 165 gives 0, 166 gives 1 and 48 gives 2. Numbers
  // from 94 to 147 match no range and fall through to 6.
  if ((service >= 148 && service <= 165) || service <= 20) return 0;
  if ((service >= 166 && service <= 170) || (service >= 21 && service <= 31)) return 1;
  if ((service >= 171 && service <= 188) || (service >= 32 && service <= 48)) return 2;
  if ((service >= 189 && service <= 198) || (service >= 49 && service <= 60)) return 3;
  if (service >= 199 || (service >= 61 && service <= 80)) return 4;
  if (service >= 81 && service <= 93) return 5;
  return 6;
}

// A null pointer and an empty vector both encode as an array with no elements, so callers use null
// for a service that has no such list.
hlaapi::VariableLengthData MOM_LRC::encodeArgumentList(const std::vector<std::wstring>* texts) {
  hlaapi::HLAvariableArray list{hlaapi::HLAunicodeString()};
  if (texts)
    for (const std::wstring& text : *texts) list.addElement(hlaapi::HLAunicodeString(text));
  return list.encode();
}

bool MOM_LRC::sendReport(unsigned position, const ParameterMap& parameters, const std::vector<char>& block,
                         const hlaapi::VariableLengthData& tag, const std::vector<std::uint32_t>& subscribers) {
  // The constructor takes the block as a non-const char pointer, hence the cast, and an empty
  // block is passed as null with size 0. position must index m_publishedInteractions.
  MsgInteraction message(TRANSPORTATION_RELIABLE, m_publishedInteractions[position].interactionClass, parameters,
                         static_cast<unsigned>(block.size()), block.empty() ? nullptr : const_cast<char*>(block.data()),
                         tag, nullptr, 0);
  // The list is the caller's own copy, taken before encoding began, so a subscription change in
  // the meantime does not affect this report. Callers return early when it is empty.
  message.addDestinations(subscribers);
  return m_messageFactory->send(&message, m_federation);
}

bool MOM_LRC::reportServiceInvocation(HLAServiceID service, bool success, const std::vector<std::wstring>* supplied,
                                      const std::vector<std::wstring>* returned, const std::wstring* exception) {
  if (!enabled()) return false;
  const std::vector<std::uint32_t> subscribers = reportSubscribers(R_SERVICE_INVOCATION);
  // Having no subscribers counts as success. Leaving here also skips all the encoding and uses up
  // no serial number.
  if (subscribers.empty()) return true;
  const PublishedInteractionProperties& report = m_publishedInteractions[R_SERVICE_INVOCATION];
  ParameterMap map;
  try {
    map[parameter(m_federateParameter)] = ownHandleValue();
    map[parameter(report.parameters[0])] =
        hlaapi::HLAunicodeString(HLAServiceMapper::getHLAserviceName(static_cast<unsigned>(service))).encode();
    map[parameter(report.parameters[1])] = success ? m_encodedTrue : m_encodedFalse;
    map[parameter(report.parameters[2])] = encodeArgumentList(supplied);
    map[parameter(report.parameters[3])] = encodeArgumentList(returned);
    map[parameter(report.parameters[4])] = hlaapi::HLAunicodeString(exception ? *exception : std::wstring()).encode();
    // The serial is drawn after the other parameters have been encoded, so a failure among them
    // leaves no gap in the sequence. fetch_add returns the old value: with the counter at 7 the
    // report carries 7 and the next one 8.
    const std::uint32_t serial = m_serviceInvocationSerial.fetch_add(1);
    map[parameter(report.parameters[5])] = hlaapi::HLAinteger32BE(static_cast<std::int32_t>(serial)).encode();
  } catch (...) {
    logData("MOM_LRC.reportServiceInvocation", Logger::SEVERITY_ERROR);
    return false;
  }
  // The service group goes into the region block; the other reports pass -1 because they are not
  // divided by group.
  return sendReport(R_SERVICE_INVOCATION, map, regionBlock(static_cast<int>(serviceGroup(static_cast<unsigned>(service)))),
                    hlaapi::VariableLengthData(), subscribers);
}

// Follows the same steps as reportServiceInvocation, with two parameters after HLAfederate and no
// serial number. It also returns true when nobody subscribes.
bool MOM_LRC::reportException(HLAServiceID service, const std::wstring& exception) {
  if (!enabled()) return false;
  const std::vector<std::uint32_t> subscribers = reportSubscribers(R_EXCEPTION);
  if (subscribers.empty()) return true;
  const PublishedInteractionProperties& report = m_publishedInteractions[R_EXCEPTION];
  ParameterMap map;
  try {
    map[parameter(m_federateParameter)] = ownHandleValue();
    map[parameter(report.parameters[0])] =
        hlaapi::HLAunicodeString(HLAServiceMapper::getHLAserviceName(static_cast<unsigned>(service))).encode();
    map[parameter(report.parameters[1])] = hlaapi::HLAunicodeString(exception).encode();
  } catch (...) {
    logData("MOM_LRC.reportException", Logger::SEVERITY_ERROR);
    return false;
  }
  return sendReport(R_EXCEPTION, map, regionBlock(-1), hlaapi::VariableLengthData(), subscribers);
}

// Does not test enabled() itself; the methods in this file that call it have done so. ownFederate
// is true for faults found at the receiving end and false at the sending end. parameterError is
// true for a missing or undecodable parameter and false when a service was refused.
bool MOM_LRC::reportMOMexception(bool ownFederate, bool parameterError, const std::wstring& service,
                                 const std::wstring& exception, const hlaapi::VariableLengthData& tag) {
  const std::vector<std::uint32_t> subscribers = reportSubscribers(R_MOM_EXCEPTION);
  if (subscribers.empty()) return true;
  const PublishedInteractionProperties& report = m_publishedInteractions[R_MOM_EXCEPTION];
  ParameterMap map;
  try {
    map[parameter(m_federateParameter)] = ownFederate ? ownHandleValue() : m_encodedEmptyHandle;
    map[parameter(report.parameters[0])] = hlaapi::HLAunicodeString(service).encode();
    map[parameter(report.parameters[1])] = hlaapi::HLAunicodeString(exception).encode();
    map[parameter(report.parameters[2])] = parameterError ? m_encodedTrue : m_encodedFalse;
  } catch (...) {
    logData("MOM_LRC.reportMOMexception", Logger::SEVERITY_ERROR);
    return false;
  }
  return sendReport(R_MOM_EXCEPTION, map, regionBlock(-1), tag, subscribers);
}

void MOM_LRC::reportMOMexception(std::unique_ptr<MsgRawData> notice) {
  std::uint32_t interactionClass = 0;
  // Integer 0 is the interaction class, name 0 the exception text and the data block the tag. The
  // text and tag may be absent and are then empty, but without the class the notice is logged and
  // dropped.
  if (!notice->getInt(0, interactionClass)) {
    logMalformed("MOM_LRC.reportMOMexception", 148, notice->getSourceFederate());
    return;
  }
  if (!enabled()) return;
  const SubscribedInteractionIndex index = findSubscribedInteraction(interactionClass);
  if (index == kNotServed) return;
  std::wstring text;
  if (notice->getNameCount() > 0) notice->getName(0, text);
  hlaapi::VariableLengthData tag;
  if (notice->getDataLength() != 0) tag.setData(notice->getData(), notice->getDataLength());
  // Calls the overload above with parameterError false, so subscribers see a refused service and
  // not a bad parameter.
  reportMOMexception(true, false, m_subscribedInteractions[index].name, text, tag);
}

void MOM_LRC::reportFederateLost(std::unique_ptr<MsgRawData> notice) {
  std::uint32_t lost = 0;
  if (!notice->getInt(0, lost)) {
    logMalformed("MOM_LRC.reportFederateLost", 150, notice->getSourceFederate());
    return;
  }
  if (!enabled()) return;
  const PublishedInteractionProperties& report = m_publishedInteractions[R_FEDERATE_LOST];
  std::wstring name, fault;
  // Names are read by position: 0 is the federate's name and 1 the fault description. Either may
  // be absent, and then an empty string is reported.
  if (notice->getNameCount() > 0) notice->getName(0, name);
  if (notice->getNameCount() > 1) notice->getName(1, fault);
  ParameterMap map;
  try {
    map[parameter(m_federateParameter)] =
        hlaapi::HandleEnc2HLAhandleEnc(hlaapi::FederateHandleFriend::create(lost).encode());
    map[parameter(report.parameters[0])] = hlaapi::HLAunicodeString(name).encode();
    hlaapi::VariableLengthData stamp;
    if (notice->getDataLength() != 0) stamp.setData(notice->getData(), notice->getDataLength());
    // The time stamp is passed on as the bytes that came with the notice, without further
    // encoding. With no data in the notice the parameter is still present, with an empty value.
    map[parameter(report.parameters[1])] = stamp;
    map[parameter(report.parameters[2])] = hlaapi::HLAunicodeString(fault).encode();
  } catch (...) {
    logData("MOM_LRC.reportFederateLost", Logger::SEVERITY_ERROR);
    return;
  }
  // The region the lost federate's own agent gave its reports: HLAfederate = [lost, lost + 1).
  std::vector<char> block;
  try {
    appendRegionForm(block, lost, 1, -1);
  } catch (...) {
    logData("MOM_LRC.reportFederateLost", Logger::SEVERITY_ERROR);
    return;
  }
  // This report is not sent out: it is built as an incoming message and queued for the own
  // federate, with the RTI as its source. That is why no subscriber list is consulted.
  auto message = std::make_unique<MsgInteraction>(TRANSPORTATION_RELIABLE, report.interactionClass, map,
                                                  static_cast<unsigned>(block.size()), block.data(),
                                                  hlaapi::VariableLengthData(), nullptr, 0);
  message->setSourceFederate(m_federation, kRTI);
  m_lrc->queueCallback(std::move(message));
}

}  // namespace zorv
