/*
 * Turns interface values into report text, with maps, handle sets and raw bytes going through
 * shared helpers. Most overloads build the text in a local stream and then assign it to the
 * output. List items are each followed by their separator, so a non-empty list ends in a space.
 */
#include "hla/types/PrintArg.h"

#include <sstream>

namespace zorv {
namespace {

// Bytes as signed 8-bit values widened to int: 0x80..0xFF print as ffffff80..ffffffff.
void putBytes(std::wostream& s, const hlaapi::VariableLengthData& value) {
  const signed char* p = static_cast<const signed char*>(value.data());
  // A null pointer counts as zero bytes, whatever size is reported.
  std::size_t n = p ? value.size() : 0;
  s << std::hex;
  // There is no zero padding: byte 05 prints as "5 ".
  for (std::size_t i = 0; i < n; ++i) s << static_cast<int>(p[i]) << L' ';
  // The hex setting sticks to the stream, so it is undone for whatever the caller writes next.
  s << std::dec;
}

template <typename Map>
void printValueMap(const Map& values, std::wstring& out) {
  std::wostringstream s;
  for (const auto& entry : values) {
    // Attribute 7 with bytes 01 FF gives "7 = 1 ffffffff hex;", and with no bytes "7 = hex;".
    s << entry.first.toString() << L" = ";
    putBytes(s, entry.second);
    s << L"hex;";
  }
  out = s.str();
}

template <typename Set>
void printHandleSet(const Set& values, std::wostream& s) {
  for (const auto& h : values) s << h.toString() << L' ';
}

template <typename Set>
void printSet(const Set& values, std::wstring& out) {
  std::wostringstream s;
  printHandleSet(values, s);
  out = s.str();
}

}  // namespace

void printArg(bool value, std::wstring& out) { out = value ? L"true" : L"false"; }

void printArg(int value, std::wstring& out) {
  std::wostringstream s;
  s << value;
  out = s.str();
}

// Default stream precision keeps six significant digits, so 0.1234567 loses its last one.
void printArg(double value, std::wstring& out) {
  std::wostringstream s;
  s << value;
  out = s.str();
}

void printArg(const hlaapi::VariableLengthData& value, std::wstring& out) {
  // An empty value gives empty text, without the "hex" that an empty map entry still gets.
  if (value.size() == 0) {
    out.clear();
    return;
  }
  std::wostringstream s;
  putBytes(s, value);
  s << L"hex";
  out = s.str();
}

void printArg(const std::map<hlaapi::AttributeHandle, hlaapi::VariableLengthData>& values,
              std::wstring& out) {
  printValueMap(values, out);
}

void printArg(const std::map<hlaapi::ParameterHandle, hlaapi::VariableLengthData>& values,
              std::wstring& out) {
  printValueMap(values, out);
}

void printArg(const std::set<hlaapi::FederateHandle>& values, std::wstring& out) {
  printSet(values, out);
}
void printArg(const std::set<hlaapi::AttributeHandle>& values, std::wstring& out) {
  printSet(values, out);
}
void printArg(const std::set<hlaapi::RegionHandle>& values, std::wstring& out) {
  printSet(values, out);
}
void printArg(const std::set<hlaapi::DimensionHandle>& values, std::wstring& out) {
  printSet(values, out);
}

void printArg(const std::set<std::wstring>& values, std::wstring& out) {
  std::wostringstream s;
  for (const auto& text : values) s << text << L' ';
  out = s.str();
}

void printArg(
    const std::vector<std::pair<std::set<hlaapi::AttributeHandle>, std::set<hlaapi::RegionHandle>>>&
        pairs,
    std::vector<std::wstring>& outList) {
  // Attributes 3 and 4 with region 9 give "Attributes: 3 4 ", a line break, then "Regions: 9 ".
  // Strings already in the list stay.
  for (const auto& pair : pairs) {
    std::wostringstream s;
    s << L"Attributes: ";
    printHandleSet(pair.first, s);
    s << L"\nRegions: ";
    printHandleSet(pair.second, s);
    outList.push_back(s.str());
  }
}

}  // namespace zorv
