// Fuzzes the 2010 module reader: the input is written as a module file and read without
// validation; a module that reads is walked through every accessor, turned into a data model
// where its content allows, written back as a document and serialised. The range grammar also
// gets the raw input as UTF-16 text. Faults in content are wide-string errors; anything else
// (a crash, a hang, a sanitizer report) is a finding.
#include <xercesc/util/PlatformUtils.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fdd/FDDdataModel.h"
#include "fdd/FOMmodule.h"
#include "fuzz/ScratchFile.h"

namespace {

const std::string& moduleFile() {
  static const zorv::fuzz::ScratchFile file("fom-fuzz", "module.xml");
  return file.path();
}

template <typename F>
void tolerate(F&& f) {
  try {
    f();
  } catch (const std::wstring&) {
  }
}

void walk(zorv::FOMmodule& m) {
  std::wstring name, text;
  std::vector<std::wstring> dims;
  std::uint32_t a = 0, b = 0, c = 0, d = 0, e = 0;
  double rate = 0;
  bool flag = false;
  for (std::uint32_t i = 0; i <= m.getObjectClassCount(); ++i) {
    tolerate([&] { m.getObjectClass(i, name, a, b, c); });
    m.startEnumerateAttributes(i);
    for (int k = 0; k < 100000; ++k) {
      bool more = false;
      tolerate([&] { more = m.nextAttribute(name, text, dims, a, b); });
      if (!more) break;
    }
  }
  for (std::uint32_t i = 0; i <= m.getInteractionCount(); ++i) {
    tolerate([&] { m.getInteractionClass(i, name, a, b, text, c, dims, d); });
    m.startEnumerateParameters(i);
    for (int k = 0; k < 100000; ++k) {
      bool more = false;
      tolerate([&] { more = m.nextParameter(name); });
      if (!more) break;
    }
  }
  for (std::uint32_t i = 0; i <= m.getDimensionCount(); ++i)
    tolerate([&] { m.getDimension(i, name, text, a, b, e); });
  for (std::uint32_t i = 0; i < 64; ++i) {
    bool more = false;
    tolerate([&] { more = m.getTransportation(i, name, flag); });
    if (!more) break;
  }
  for (std::uint32_t i = 0; i <= m.getUpdateRateCount(); ++i) tolerate([&] { m.getUpdateRate(i, name, rate); });
  for (std::uint32_t bit = 1; bit <= 1024; bit <<= 1)
    tolerate([&] { m.getSwitch(static_cast<zorv::HlaSwitchMask>(bit), flag); });
  rti1516e::ResignAction action;
  tolerate([&] { m.getAutomaticResignActionSwitch(action); });
}

// The fragment builder's reading of a module, without its checks.
void toModel(zorv::FOMmodule& m, zorv::FDDdataModel& model) {
  model.prepareToAddData(m.getObjectClassCount(), m.getInteractionCount(), m.getAttributeCount(),
                         m.getParameterCount(), m.getDimensionCount(), m.getUpdateRateCount());
  std::wstring name, text, member;
  std::vector<std::wstring> dims;
  bool reliable = false;
  for (std::uint32_t i = 0; i < 64 && m.getTransportation(i, name, reliable); ++i) model.addTransportation(name, reliable);
  double rate = 0;
  for (std::uint32_t i = 0; m.getUpdateRate(i, name, rate); ++i) model.addUpdateRate(name, rate);
  std::uint32_t bound = 0, lower = 0, upper = 0, count = 0, sharing = 0, parent = 0, own = 0, order = 0, h = 0;
  for (std::uint32_t i = 0; m.getDimension(i, name, text, bound, lower, upper); ++i)
    model.addDimension(name, text, bound, lower, upper);
  model.fixDimensions();
  std::vector<std::uint32_t> handles;
  for (std::uint32_t i = 0; m.getObjectClass(i, name, count, sharing, parent); ++i) {
    model.addObjectClass(name, false, count, sharing, handles.empty() ? 0 : handles.at(parent), h);
    handles.push_back(h);
    m.startEnumerateAttributes(i);
    while (m.nextAttribute(member, text, dims, own, order)) model.setAttributeProperties(h, member, text, dims, own, order);
  }
  handles.clear();
  for (std::uint32_t i = 0; m.getInteractionClass(i, name, count, sharing, text, order, dims, parent); ++i) {
    model.addInteractionClass(name, count, sharing, text, order, dims, handles.empty() ? 0 : handles.at(parent), h);
    handles.push_back(h);
    m.startEnumerateParameters(i);
    while (m.nextParameter(member)) model.setParameterProperties(h, member);
  }
}

}  // namespace

// The reader starts the XML platform for each module and ends it after, which rebuilds the
// platform's tables (character classes, the ranges of datatype patterns) every time: most of
// the time of an input. Started once here and held for the whole run, each module's start and
// end only count.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  xercesc::XMLPlatformUtils::Initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zorv::fomparse::XMLText range;
  for (std::size_t i = 0; i + 1 < size && i < 256; i += 2) range.push_back(static_cast<XMLCh>(data[i] | (data[i + 1] << 8)));
  tolerate([&] {
    std::uint32_t lower, upper;
    zorv::fomparse::parseRange(range, lower, upper);
  });

  FILE* f = std::fopen(moduleFile().c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);

  zorv::FOMmodule m(L"" + std::wstring(moduleFile().begin(), moduleFile().end()), false, nullptr, nullptr, nullptr);
  if (m.getStatus() != 0) return 0;
  walk(m);
  zorv::FDDdataModel model(nullptr, nullptr);
  bool built = false;
  tolerate([&] {
    toModel(m, model);
    built = true;
  });
  if (!built) return 0;
  zorv::FOMmodule written(model, m.getName(), m.getVersion(), nullptr, nullptr);
  if (written.getStatus() != 0) std::abort();
  walk(written);
  std::vector<std::uint16_t> units;
  if (!written.encodeIntoHLAunicodeString(units)) std::abort();
  return 0;
}
