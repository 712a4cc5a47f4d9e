#pragma once
// What the handlers of the adjust, request and service interactions share: the walk over a
// request's parameters, the bounded decoders of its values, the steps of one MOM-invoked
// service. Internal to lrc/mom.
#include <RTI/Exception.h>
#include <RTI/Handle.h>
#include <RTI/VariableLengthData.h>
#include <RTI/encoding/HLAhandleEncoding.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lrc/core/HLAServiceID.h"
#include "lrc/mom/MOM_LRC.h"

namespace zorv {

class MsgInteraction;

namespace momh {

// One parameter of a received MOM interaction, its bytes still in the message.
struct Parameter {
  std::uint32_t handle;
  unsigned length;
  const void* data;
  hlaapi::VariableLengthData value() const;
};

// Every parameter in the order the message carries them.
std::vector<Parameter> parametersOf(const MsgInteraction& message);
// The first parameter with the handle, or null.
const Parameter* findFirst(const std::vector<Parameter>& parameters, std::uint32_t handle);
// The request's user-supplied tag.
hlaapi::VariableLengthData tagOf(const MsgInteraction& message);

// HLAinteger32BE of exactly four bytes; any other length raises EncoderException.
std::int32_t decodeInteger(const hlaapi::VariableLengthData& value);
// HLAunicodeString of exactly 4 + 2 × count bytes; anything else raises EncoderException.
std::wstring decodeString(const hlaapi::VariableLengthData& value);
// An HLAhandle: EncoderException when the count passes the bytes, CouldNotDecode when it holds
// no element or the bytes are not a handle of the friend's kind.
template <class Friend>
std::uint32_t decodeHandle(const hlaapi::VariableLengthData& value) {
  return Friend::getId(Friend::decode(hlaapi::HLAhandleEnc2HandleEnc(value)));
}
// An HLAvariableArray of HLAhandles of attributes, duplicates merged; an element without
// bytes raises CouldNotEncode.
hlaapi::AttributeHandleSet decodeAttributeList(const hlaapi::VariableLengthData& value);
// The bytes an HLAhandle, HLAlogicalTime or HLAtimeInterval wraps.
hlaapi::VariableLengthData unwrap(const hlaapi::VariableLengthData& value);

std::wstring printed(bool value);
std::wstring printed(int value);
std::wstring printed(const hlaapi::AttributeHandleSet& value);
std::wstring printed(const hlaapi::VariableLengthData& value);

}  // namespace momh

// The parts of one MOM-invoked service that differ between services.
struct MOM_LRC::ServiceSteps {
  HLAServiceID service;
  // Finds and decodes the parameters; returns the name of the first required one missing, or
  // null. Null for a service without parameters.
  std::function<const wchar_t*()> scan;
  // The parameter that message 209 names at the moment of a decoding failure.
  std::function<const wchar_t*()> failed;
  // Named for CouldNotEncode, which only an attribute list raises; null when there is none.
  const wchar_t* listName = nullptr;
  std::function<void()> invoke;
  // Supplied argument texts; null for a service without parameters.
  std::function<std::vector<std::wstring>()> supplied;
  // Returned-value texts; null when the service reports none.
  std::function<std::vector<std::wstring>()> returned;
};

}  // namespace zorv
