// Services that another federate asks this federate's agent to invoke on its behalf: the
// common steps (decode, call the manager directly, report), the time management services and
// the federation management services. The parameter helpers of every handler live here too.
#include <RTI/LogicalTime.h>
#include <RTI/LogicalTimeFactory.h>
#include <RTI/LogicalTimeInterval.h>
#include <RTI/encoding/BasicDataElements.h>
#include <RTI/encoding/HLAhandleEncoding.h>
#include <RTI/encoding/HLAvariableArray.h>

#include <memory>

#include "hla/types/HandleFriends.h"
#include "hla/types/PrintArg.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/core/TimeMgrLRC.h"
#include "lrc/mom/MOMhandlers.h"
#include "messages/MsgInteraction.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

// ---- parameters and their decoders ----

namespace momh {

// A zero-length parameter gives an empty value, which the decoders below reject by its size where
// they need bytes.
hlaapi::VariableLengthData Parameter::value() const {
  hlaapi::VariableLengthData bytes;
  if (length != 0) bytes.setData(data, length);
  return bytes;
}

std::vector<Parameter> parametersOf(const MsgInteraction& message) {
  std::vector<Parameter> out;
  unsigned index = 0, length = 0;
  const void* data = nullptr;
  // Stops at the declared count or at a handle of 0, whichever comes first. The entries keep the
  // data pointers handed out by the message and not the bytes, so use them while the message is
  // alive.
  for (unsigned n = message.getParameterCount(); n != 0; --n) {
    const std::uint32_t handle = message.getNextParameter(index, length, data);
    if (handle == 0) break;
    out.push_back(Parameter{handle, length, data});
  }
  return out;
}

// The result points into the vector passed in. The scans therefore keep that vector in a local
// variable; passing the result of parametersOf directly would leave a dangling pointer. When a
// handle occurs twice the first one counts, as in setTiming.
const Parameter* findFirst(const std::vector<Parameter>& parameters, std::uint32_t handle) {
  for (const Parameter& p : parameters)
    if (p.handle == handle) return &p;
  return nullptr;
}

hlaapi::VariableLengthData tagOf(const MsgInteraction& message) {
  hlaapi::VariableLengthData tag;
  if (message.getTagLength() != 0) tag.setData(message.getTag(), message.getTagLength());
  return tag;
}

std::int32_t decodeInteger(const hlaapi::VariableLengthData& value) {
  // The exception type matters: runService turns an EncoderException into a report of an
  // undecodable parameter, using the name given by steps.failed.
  if (value.size() != 4) throw hlaapi::EncoderException(L"HLAinteger32BE takes four bytes");
  hlaapi::HLAinteger32BE decoded;
  decoded.decode(value);
  return decoded.get();
}

std::wstring decodeString(const hlaapi::VariableLengthData& value) {
  const auto* p = static_cast<const unsigned char*>(value.data());
  if (value.size() < 4) throw hlaapi::EncoderException(L"HLAunicodeString takes at least four bytes");
  // The first four bytes are a big-endian count of two-byte characters. A two-character string has
  // count 2 and must be 4 + 2 * 2 = 8 bytes long. The sum is done in 64 bits: in 32 bits a count
  // of 0x80000000 would double to 0 and a bare four-byte value would pass.
  const std::uint64_t count = (std::uint64_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
  if (value.size() != 4 + 2 * count) throw hlaapi::EncoderException(L"HLAunicodeString of another length");
  hlaapi::HLAunicodeString decoded;
  decoded.decode(value);
  return decoded.get();
}

// Each element of the outer array is itself a byte array holding one wrapped handle, hence the
// nested prototype. The result is a set, so repeated attributes collapse into one. Decoding errors
// go to the caller.
hlaapi::AttributeHandleSet decodeAttributeList(const hlaapi::VariableLengthData& value) {
  // The prototype passed as a data element: passed as an array it would be copied instead.
  const hlaapi::HLAvariableArray element{hlaapi::HLAbyte()};
  hlaapi::HLAvariableArray list(static_cast<const hlaapi::DataElement&>(element));
  list.decode(value);
  hlaapi::AttributeHandleSet set;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& element = dynamic_cast<const hlaapi::HLAvariableArray&>(list.get(i));
    set.insert(hlaapi::AttributeHandleFriend::decode(hlaapi::HLAhandle2HandleEnc(element)));
  }
  return set;
}

// timeService uses this for time stamps and lookaheads too, since they arrive in the same wrapping
// as handles.
hlaapi::VariableLengthData unwrap(const hlaapi::VariableLengthData& value) {
  return hlaapi::HLAhandleEnc2HandleEnc(value);
}

// These overloads turn values into the texts of the argument lists in service reports. The
// argument's type selects the format, so a caller casts when it wants a particular one, as the
// resign action does.
std::wstring printed(bool value) {
  std::wstring text;
  printArg(value, text);
  return text;
}

std::wstring printed(int value) {
  std::wstring text;
  printArg(value, text);
  return text;
}

std::wstring printed(const hlaapi::AttributeHandleSet& value) {
  std::wstring text;
  printArg(value, text);
  return text;
}

std::wstring printed(const hlaapi::VariableLengthData& value) {
  std::wstring text;
  printArg(value, text);
  return text;
}

}  // namespace momh

// ---- the common steps ----

void MOM_LRC::runService(SubscribedInteractionIndex index, const MsgInteraction& message, ServiceSteps& steps) {
  // Runs scan, then invoke, then the report, and each function in steps except invoke may be left
  // unset. A parameter fault gives just a MOM exception report, because the service was not
  // called. A refused service gives a failed invocation report, if service reporting is on,
  // followed by the MOM exception report.
  const std::wstring& name = m_subscribedInteractions[index].name;
  const hlaapi::VariableLengthData tag = momh::tagOf(message);
  const auto undecodable = [&](const wchar_t* parameter) {
    reportMOMexception(true, true, name, m_lrc->text(ltxt::MOM_PARAMETER_UNDECODABLE, parameter), tag);
  };
  const auto refused = [&](const hlaapi::Exception& e) {
    const std::wstring what = e.what();
    // supplied may run although scan threw halfway, for instance when there is no time factory.
    // The functions given in steps must therefore cope with values that were not decoded.
    if (m_lrc->serviceReporting()) {
      std::vector<std::wstring> supplied, returned;
      if (steps.supplied) supplied = steps.supplied();
      if (steps.returned) returned = steps.returned();
      // An unset list function is passed on as null, which encodeArgumentList writes as an empty
      // list.
      reportServiceInvocation(steps.service, false, steps.supplied ? &supplied : nullptr,
                              steps.returned ? &returned : nullptr, &what);
    }
    reportMOMexception(true, false, name, m_lrc->text(ltxt::MOM_SERVICE_REFUSED) + what, tag);
  };
  try {
    if (steps.scan) {
      // scan returns the name of the first missing parameter, or null when everything was found
      // and decoded into the variables that invoke reads.
      if (const wchar_t* missing = steps.scan()) {
        reportMOMexception(true, true, name, m_lrc->text(ltxt::MOM_PARAMETER_MISSING, missing), tag);
        return;
      }
    }
    steps.invoke();
  } catch (const hlaapi::EncoderException& e) {
    // The specific handlers must stand before the one for the base class Exception, which would
    // otherwise take them all. Without a scan no parameter was decoded here, so the error must
    // come from the service itself and counts as a refusal.
    if (!steps.scan) return refused(e);
    return undecodable(steps.failed());
  } catch (const hlaapi::CouldNotDecode& e) {
    if (!steps.scan) return refused(e);
    return undecodable(steps.failed());
  } catch (const hlaapi::CouldNotEncode& e) {
    // listName is set for services with a list parameter whose fault shows up as CouldNotEncode;
    // with no name set the exception is treated as a refusal.
    if (!steps.listName) return refused(e);
    return undecodable(steps.listName);
  } catch (const hlaapi::Exception& e) {
    return refused(e);
  }
  // Stands outside the try block, so an exception raised while reporting is not mistaken for a
  // refusal by the service. steps.service is read only now because a scan may have changed it.
  if (m_lrc->serviceReporting()) {
    std::vector<std::wstring> supplied, returned;
    if (steps.supplied) supplied = steps.supplied();
    if (steps.returned) returned = steps.returned();
    reportServiceInvocation(steps.service, true, steps.supplied ? &supplied : nullptr,
                            steps.returned ? &returned : nullptr, nullptr);
  }
}

// ---- time management ----

namespace {

enum TimeForm { kNoParameter, kLookahead, kTimeStamp };

}  // namespace

// form: which operation and parameter; the service identifier picks among the operations.
void MOM_LRC::timeService(SubscribedInteractionIndex index, const MsgInteraction& message, HLAServiceID service,
                          int form) {
  // May be null; invoke tests it, so the absence of a time manager is reported like any other
  // refusal.
  TimeMgrLRC* time = m_lrc->stack()->timeManager();
  ServiceSteps steps;
  steps.service = service;
  std::unique_ptr<hlaapi::LogicalTime> stamp;
  std::unique_ptr<hlaapi::LogicalTimeInterval> lookahead;
  const wchar_t* parameterName = form == kLookahead ? L"HLAlookahead" : L"HLAtimeStamp";
  if (form != kNoParameter) {
    // The lambdas capture locals by reference. This works because runService calls them before
    // this method returns; they must not be stored beyond that.
    steps.scan = [&]() -> const wchar_t* {
      const auto parameters = momh::parametersOf(message);
      const momh::Parameter* found = momh::findFirst(parameters, m_subscribedInteractions[index].parameters[0]);
      if (!found) return parameterName;
      // The factory's decoders are not const in the interface.
      auto* factory = const_cast<hlaapi::LogicalTimeFactory*>(m_lrc->logicalTimeFactory());
      // This is neither a decoding nor an encoding exception, so runService reports a refused
      // service and not an undecodable time.
      if (!factory) throw hlaapi::FederateNotExecutionMember(m_lrc->text(ltxt::NOT_JOINED));
      const hlaapi::VariableLengthData bytes = momh::unwrap(found->value());
      if (form == kLookahead)
        lookahead = factory->decodeLogicalTimeInterval(bytes);
      else
        stamp = factory->decodeLogicalTime(bytes);
      return nullptr;
    };
    steps.failed = [&] { return parameterName; };
    steps.supplied = [&] {
      std::vector<std::wstring> texts;
      // The pointer is still null when scan stopped before decoding; the list is then empty
      // instead of dereferencing it.
      if (form == kLookahead && lookahead) texts.push_back(lookahead->toString());
      if (form == kTimeStamp && stamp) texts.push_back(stamp->toString());
      return texts;
    };
  }
  steps.invoke = [&] {
    if (!time) throw hlaapi::RTIinternalError(m_lrc->text(ltxt::SERVICE_NOT_AVAILABLE));
    // The dereferences rely on form matching the service: lookahead is set only under kLookahead
    // and stamp only under kTimeStamp, and a failed scan keeps invoke from running. A new service
    // needs both a case here and the right form in its wrapper.
    switch (service) {
      case SID_enableTimeRegulation: time->enableTimeRegulation(*lookahead); break;
      case SID_disableTimeRegulation: time->disableTimeRegulation(); break;
      case SID_enableTimeConstrained: time->enableTimeConstrained(); break;
      case SID_disableTimeConstrained: time->disableTimeConstrained(); break;
      // The second argument separates the plain request (false) from its Available variant (true),
      // here and for nextMessageRequest.
      case SID_timeAdvanceRequest: time->timeAdvanceRequest(*stamp, false); break;
      case SID_timeAdvanceRequestAvailable: time->timeAdvanceRequest(*stamp, true); break;
      case SID_nextMessageRequest: time->nextMessageRequest(*stamp, false); break;
      case SID_nextMessageRequestAvailable: time->nextMessageRequest(*stamp, true); break;
      case SID_flushQueueRequest: time->flushQueueRequest(*stamp); break;
      case SID_enableAsynchronousDelivery: time->enableAsynchronousDelivery(); break;
      case SID_disableAsynchronousDelivery: time->disableAsynchronousDelivery(); break;
      case SID_modifyLookahead: time->modifyLookahead(*lookahead); break;
      default: break;
    }
  };
  runService(index, message, steps);
}

// The numbers 34 to 45 in these wrappers are positions in m_subscribedInteractions. They must
// follow the order of that table, since the report's name and the parameter handle are both read
// from the entry.
void MOM_LRC::serviceEnableTimeRegulation(const MsgInteraction& m) { timeService(34, m, SID_enableTimeRegulation, kLookahead); }
// With kNoParameter neither scan nor supplied is set, so parameters in the message are ignored and
// the invocation report has empty argument lists.
void MOM_LRC::serviceDisableTimeRegulation(const MsgInteraction& m) { timeService(35, m, SID_disableTimeRegulation, kNoParameter); }
void MOM_LRC::serviceEnableTimeConstrained(const MsgInteraction& m) { timeService(36, m, SID_enableTimeConstrained, kNoParameter); }
void MOM_LRC::serviceDisableTimeConstrained(const MsgInteraction& m) { timeService(37, m, SID_disableTimeConstrained, kNoParameter); }
void MOM_LRC::serviceTimeAdvanceRequest(const MsgInteraction& m) { timeService(38, m, SID_timeAdvanceRequest, kTimeStamp); }
void MOM_LRC::serviceTimeAdvanceRequestAvailable(const MsgInteraction& m) {
  timeService(39, m, SID_timeAdvanceRequestAvailable, kTimeStamp);
}
void MOM_LRC::serviceNextMessageRequest(const MsgInteraction& m) { timeService(40, m, SID_nextMessageRequest, kTimeStamp); }
void MOM_LRC::serviceNextMessageRequestAvailable(const MsgInteraction& m) {
  timeService(41, m, SID_nextMessageRequestAvailable, kTimeStamp);
}
void MOM_LRC::serviceFlushQueueRequest(const MsgInteraction& m) { timeService(42, m, SID_flushQueueRequest, kTimeStamp); }
void MOM_LRC::serviceEnableAsynchronousDelivery(const MsgInteraction& m) {
  timeService(43, m, SID_enableAsynchronousDelivery, kNoParameter);
}
void MOM_LRC::serviceDisableAsynchronousDelivery(const MsgInteraction& m) {
  timeService(44, m, SID_disableAsynchronousDelivery, kNoParameter);
}
void MOM_LRC::serviceModifyLookahead(const MsgInteraction& m) { timeService(45, m, SID_modifyLookahead, kLookahead); }

// ---- federation management ----

void MOM_LRC::serviceResignFederationExecution(const MsgInteraction& message) {
  // Position of the resign interaction in m_subscribedInteractions, from which runService takes
  // the name and scan the parameter handle.
  const SubscribedInteractionIndex index = 16;
  std::int32_t action = 0;
  ServiceSteps steps;
  steps.service = SID_resignFederationExecution;
  steps.scan = [&]() -> const wchar_t* {
    const auto parameters = momh::parametersOf(message);
    const momh::Parameter* found = momh::findFirst(parameters, m_subscribedInteractions[index].parameters[0]);
    if (!found) return L"HLAresignAction";
    action = momh::decodeInteger(found->value());
    return nullptr;
  };
  steps.failed = [] { return L"HLAresignAction"; };
  // The MIM numbers the actions 1 to 6, one above the interface's values; any other number is
  // refused as the service refuses an action it does not know, naming the number received.
  // Internal: the agent acts from the input thread, never from within a callback.
  steps.invoke = [&] {
    if (action < 1 || action > 6)
      throw hlaapi::InvalidResignAction(m_lrc->text(ltxt::INVALID_RESIGN_ACTION, static_cast<unsigned>(action)));
    // The range test above must come first, since the subtraction maps 1 to 6 onto 0 to 5. A
    // received 3 is passed on as 2.
    m_lrc->resignFederationExecution(static_cast<unsigned>(action - 1), true);
  };
  // Reports the number as received, before the subtraction, so a request with 3 shows 3 in the
  // invocation report.
  steps.supplied = [&] { return std::vector<std::wstring>{momh::printed(static_cast<int>(action))}; };
  runService(index, message, steps);
}

void MOM_LRC::serviceSynchronizationPointAchieved(const MsgInteraction& message) {
  const SubscribedInteractionIndex index = 17;
  std::wstring label;
  ServiceSteps steps;
  steps.service = SID_synchronizationPointAchieved;
  steps.scan = [&]() -> const wchar_t* {
    const auto parameters = momh::parametersOf(message);
    const momh::Parameter* found = momh::findFirst(parameters, m_subscribedInteractions[index].parameters[0]);
    if (!found) return L"HLAlabel";
    // decodeString checks the length against the count first, so a truncated label is reported as
    // undecodable and does not reach the service. An empty label with count 0 decodes and is
    // passed on.
    label = momh::decodeString(found->value());
    return nullptr;
  };
  steps.failed = [] { return L"HLAlabel"; };
  steps.invoke = [&] { m_lrc->synchronizationPointAchieved(label, true); };
  steps.supplied = [&] { return std::vector<std::wstring>{label}; };
  runService(index, message, steps);
}

// The save and restore steps of the federate, taken on its behalf: the parameters the
// interaction carries besides the indicator are not looked at.
void MOM_LRC::serviceFederateSaveBegun(const MsgInteraction& message) {
  // With no scan set, a decoding or encoding exception from the call itself is reported as a
  // refusal, and there is no supplied list.
  ServiceSteps steps;
  steps.service = SID_federateSaveBegun;
  steps.invoke = [&] { m_lrc->federateSaveBegun(); };
  runService(I_SAVE_BEGUN, message, steps);
}

namespace {

// Fills in everything but invoke for the two services that end in success or failure. steps and
// success are captured by reference and must outlive runService; both callers keep them as locals.
// parameter and the two identifiers are captured by value because they are gone once this function
// returns.
void successService(MOM_LRC::ServiceSteps& steps, const MsgInteraction& message, std::uint32_t parameter,
                    bool& success, HLAServiceID ifTrue, HLAServiceID ifFalse) {
  steps.service = ifTrue;
  steps.scan = [&steps, &message, parameter, &success, ifTrue, ifFalse]() -> const wchar_t* {
    const auto parameters = momh::parametersOf(message);
    const momh::Parameter* found = momh::findFirst(parameters, parameter);
    if (!found) return L"HLAsuccessIndicator";
    success = momh::decodeInteger(found->value()) != 0;
    // The one interaction stands for two services, so the identifier is settled after decoding: an
    // indicator of 0 selects ifFalse, any other value ifTrue. runService reads it afterwards for
    // its reports.
    steps.service = success ? ifTrue : ifFalse;
    return nullptr;
  };
  steps.failed = [] { return L"HLAsuccessIndicator"; };
  steps.supplied = [&success] { return std::vector<std::wstring>{momh::printed(success)}; };
}

}  // namespace

void MOM_LRC::serviceFederateSaveComplete(const MsgInteraction& message) {
  bool success = true;
  ServiceSteps steps;
  successService(steps, message, m_subscribedInteractions[I_SAVE_COMPLETE].parameters[0], success,
                 SID_federateSaveComplete, SID_federateSaveNotComplete);
  // success is read when invoke runs, after scan has overwritten the initial true; a missing or
  // undecodable indicator ends the service before this point.
  steps.invoke = [&] { m_lrc->federateSaveComplete(success); };
  runService(I_SAVE_COMPLETE, message, steps);
}

void MOM_LRC::serviceFederateRestoreComplete(const MsgInteraction& message) {
  bool success = true;
  ServiceSteps steps;
  successService(steps, message, m_subscribedInteractions[I_RESTORE_COMPLETE].parameters[0], success,
                 SID_federateRestoreComplete, SID_federateRestoreNotComplete);
  // The same arrangement as for the save, but the result goes to the restore service and the
  // report names one of the two restore identifiers.
  steps.invoke = [&] { m_lrc->federateRestoreComplete(success); };
  runService(I_RESTORE_COMPLETE, message, steps);
}

}  // namespace zorv
