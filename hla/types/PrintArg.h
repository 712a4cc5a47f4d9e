#pragma once
// Text forms of interface values for service reports. Each form replaces the content of
// `out`; the vector form appends one string per pair instead. Nothing parses these back.
#include <RTI/Handle.h>
#include <RTI/VariableLengthData.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hla/api/flavour.h"

namespace zorv {

void printArg(bool value, std::wstring& out);
void printArg(int value, std::wstring& out);
void printArg(double value, std::wstring& out);
// Every byte as a signed 8-bit value in hexadecimal, each followed by " ", then "hex".
void printArg(const hlaapi::VariableLengthData& value, std::wstring& out);
void printArg(const std::map<hlaapi::AttributeHandle, hlaapi::VariableLengthData>& values,
              std::wstring& out);
void printArg(const std::map<hlaapi::ParameterHandle, hlaapi::VariableLengthData>& values,
              std::wstring& out);
void printArg(const std::set<hlaapi::FederateHandle>& values, std::wstring& out);
void printArg(const std::set<hlaapi::AttributeHandle>& values, std::wstring& out);
void printArg(const std::set<hlaapi::RegionHandle>& values, std::wstring& out);
void printArg(const std::set<hlaapi::DimensionHandle>& values, std::wstring& out);
void printArg(const std::set<std::wstring>& values, std::wstring& out);
void printArg(
    const std::vector<std::pair<std::set<hlaapi::AttributeHandle>, std::set<hlaapi::RegionHandle>>>&
        pairs,
    std::vector<std::wstring>& outList);

}  // namespace zorv
