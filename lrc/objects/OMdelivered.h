#pragma once
// The report texts of the reflections and received interactions the object manager delivers.
#include <RTI/Handle.h>
#include <RTI/VariableLengthData.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hla/api/flavour.h"
#include "hla/types/PrintArg.h"
#include "lrc/core/FederateCalls.h"

namespace zorv::federate {

// The argument texts in the callback's order: the handle, the values, the tag, the sent order,
// the transportation, with a time the time, the received order and (time-stamp order) the
// retraction handle, then the producing-federate flag, the sent-regions flag, the producing
// federate and the sent regions.
template <typename Values>
std::vector<std::wstring> deliveredTexts(std::wstring handleText, const Values& values,
                                         const hlaapi::VariableLengthData& tag, const Delivered& d) {
  std::vector<std::wstring> texts;
  texts.reserve(13);
  texts.push_back(std::move(handleText));
  std::wstring text;
  printArg(values, text);
  texts.push_back(text);
  printArg(tag, text);
  texts.push_back(text);
  printArg(static_cast<int>(d.sentOrder), text);
  texts.push_back(text);
  printArg(static_cast<int>(d.transportation), text);
  texts.push_back(text);
  if (d.time) {
    texts.push_back(d.time->toString());
    printArg(static_cast<int>(d.receivedOrder), text);
    texts.push_back(text);
    if (d.retraction) texts.push_back(d.retraction->toString());
  }
  printArg(d.producer != nullptr, text);
  texts.push_back(text);
  printArg(d.sentRegions != nullptr, text);
  texts.push_back(text);
  texts.push_back(d.producer ? d.producer->toString() : hlaapi::FederateHandle().toString());
  printArg(d.sentRegions ? *d.sentRegions : std::set<hlaapi::RegionHandle>(), text);
  texts.push_back(text);
  return texts;
}

}  // namespace zorv::federate
