// Fuzzes the reader of 2000 object-model documents: the input is written as a document file
// and read as the 2000 creation reads it (no validation, nothing external); a document that
// reads is walked through every accessor and, where its content allows, built into an FDD
// fragment that is sealed and must read back from its bytes with the same CRC. Faults in
// content are wide-string errors; anything else (a crash, a hang, a sanitizer report, a seal
// that does not read back) is a finding.
#include <xercesc/util/PlatformUtils.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fdd/FDDfragment.h"
#include "fdd/FDDmanager.h"
#include "fdd/FOMmodule.h"
#include "fuzz/ScratchFile.h"

namespace {

const std::string& documentFile() {
  static const zorv::fuzz::ScratchFile file("fom2000-fuzz", "document.xml");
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
  for (std::uint32_t bit = 1; bit <= 1024; bit <<= 1)
    tolerate([&] { m.getSwitch(static_cast<zorv::HlaSwitchMask>(bit), flag); });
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
  FILE* f = std::fopen(documentFile().c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);

  zorv::FOMmodule m(std::wstring(documentFile().begin(), documentFile().end()), false, nullptr, nullptr, nullptr);
  if (m.getStatus() != 0) return 0;
  walk(m);
  zorv::FDDfragment fragment(m, nullptr, nullptr);
  if (!fragment.isValid()) return 0;
  zorv::FDDmanager fdd(false, &fragment);
  std::vector<unsigned char> bytes(fdd.getSerializedSize());
  if (fdd.getSerialized(bytes.data(), static_cast<unsigned>(bytes.size())) != static_cast<int>(bytes.size()))
    std::abort();
  std::unique_ptr<zorv::FDDmanager> back(
      zorv::FDDmanager::createFromSerialized(bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr, nullptr));
  if (!back || back->getCRC() != fdd.getCRC()) std::abort();
  return 0;
}
