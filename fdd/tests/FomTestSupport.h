#pragma once
// Shared pieces of the module reader and writer tests: module documents, the logger whose
// file the tests read back, the schema location of the home and a builder that turns a module
// into a data model through the accessors, the way the fragment builder does.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fdd/FDDdataModel.h"
#include "fdd/FOMmodule.h"
#include "runtime/Logger.h"
#include "runtime/ResourceManager.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestFom.h"

namespace fomtest {

inline const char* kDifNamespace = "http://standards.ieee.org/IEEE1516-2010";

// A module document in the DIF namespace with the given sections after modelIdentification.
inline std::string difModule(const std::string& body, const std::string& name = "M",
                             const std::string& version = "1") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<objectModel xmlns=\"http://standards.ieee.org/IEEE1516-2010\">\n"
         "<modelIdentification><name>" + name + "</name><version>" + version + "</version></modelIdentification>\n" +
         body + "\n</objectModel>\n";
}

// The schema location pair for the home's DIF schema.
inline std::string homeSchemaLocation() {
  const char* home = std::getenv("ZORV_HOME");
  return std::string(kDifNamespace) + " file://" + (home ? home : "") + "/resources/xml/IEEE1516-DIF-2010.xsd";
}

// Folder of the real modules written elsewhere, or empty when it is not there.
inline std::string sharedFomDir() { return zorv::test::outsideFomDir("RestaurantFOMmodule.xml"); }

inline std::wstring wide(const std::string& s) { return Logger::utf8ToWstring(s.c_str()); }

class ModuleTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_EQ(texts.initialise("fdd_mgr_strings.res"), 0u);
    logger.setLogLevelFile(Logger::SEVERITY_DEBUG_2);
  }

  // Writes a file into the test's working folder and returns its name.
  std::string write(const std::string& file, const std::string& content) {
    EXPECT_TRUE(zorv::test::writeTextFile(file, content));
    return file;
  }

  std::unique_ptr<zorv::FOMmodule> read(const std::string& file, bool validate = false,
                                        const std::string& location = std::string()) {
    return std::make_unique<zorv::FOMmodule>(wide(file), validate, location.empty() ? nullptr : location.c_str(),
                                             &logger, &texts);
  }

  std::unique_ptr<zorv::FOMmodule> readText(const std::string& body) {
    return read(write("m.xml", difModule(body)));
  }

  std::string log() const { return zorv::test::readTextFile(std::string(logger.getName()) + ".log"); }

  template <typename... Args>
  std::wstring text(unsigned number, Args... args) {
    return Logger::wsprintf_(&texts, number, args...);
  }

  zorv::ResourceManager texts;
  Logger logger{Logger::PROGRAMM_GENERIC, "fomtest"};
};

// Runs f and returns the wide text it throws; fails the test when nothing is thrown.
template <typename F>
std::wstring thrownText(F&& f) {
  try {
    f();
  } catch (const std::wstring& text) {
    return text;
  }
  ADD_FAILURE() << "nothing thrown";
  return L"<nothing thrown>";
}

// Fills a fresh data model from a module through its accessors, in the module's order.
inline void modelFromModule(zorv::FOMmodule& m, zorv::FDDdataModel& model, bool withSwitches = true) {
  model.prepareToAddData(m.getObjectClassCount(), m.getInteractionCount(), m.getAttributeCount(),
                         m.getParameterCount(), m.getDimensionCount(), m.getUpdateRateCount());
  std::wstring name, normalization, transportation;
  bool reliable = false;
  for (std::uint32_t i = 0; m.getTransportation(i, name, reliable); ++i) model.addTransportation(name, reliable);
  double rate = 0;
  for (std::uint32_t i = 0; m.getUpdateRate(i, name, rate); ++i) model.addUpdateRate(name, rate);
  std::uint32_t upperBound = 0, lower = 0, upper = 0;
  for (std::uint32_t i = 0; m.getDimension(i, name, normalization, upperBound, lower, upper); ++i)
    model.addDimension(name, normalization, upperBound, lower, upper);
  model.fixDimensions();

  std::vector<std::uint32_t> handles;
  std::uint32_t count = 0, sharing = 0, parent = 0, ownership = 0, order = 0, handle = 0;
  std::vector<std::wstring> dims;
  std::wstring member;
  for (std::uint32_t i = 0; m.getObjectClass(i, name, count, sharing, parent); ++i) {
    model.addObjectClass(name, false, count, sharing, handles.empty() ? 0 : handles.at(parent), handle);
    handles.push_back(handle);
    m.startEnumerateAttributes(i);
    while (m.nextAttribute(member, transportation, dims, ownership, order))
      model.setAttributeProperties(handle, member, transportation, dims, ownership, order);
  }
  handles.clear();
  for (std::uint32_t i = 0; m.getInteractionClass(i, name, count, sharing, transportation, order, dims, parent); ++i) {
    model.addInteractionClass(name, count, sharing, transportation, order, dims,
                              handles.empty() ? 0 : handles.at(parent), handle);
    handles.push_back(handle);
    m.startEnumerateParameters(i);
    while (m.nextParameter(member)) model.setParameterProperties(handle, member);
  }
  if (!withSwitches) return;
  bool on = false;
  if (m.getSwitch(zorv::HLA_SWITCH_AUTO_PROVIDE, on)) model.setAutoProvideSwitch(on);
  if (m.getSwitch(zorv::HLA_SWITCH_SERVICE_REPORTING, on)) model.setServiceReportingSwitch(on);
  rti1516e::ResignAction action;
  if (m.getAutomaticResignActionSwitch(action)) model.setAutomaticResignActionSwitch(action);
}

inline std::vector<std::uint8_t> encoded(zorv::FDDdataModel& m) {
  std::vector<std::uint8_t> out(m.getEncodedLength());
  EXPECT_EQ(m.encode(out.data(), static_cast<std::uint32_t>(out.size())), out.size());
  return out;
}

// The UTF-16 units of an HLAunicodeString at byte offset `at` of the vector's bytes; checks
// the count against the bytes there.
inline std::u16string decodeUnicodeString(const std::vector<std::uint16_t>& units, std::size_t at = 0,
                                          std::size_t* next = nullptr) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(units.data());
  const std::size_t size = units.size() * 2;
  EXPECT_LE(at + 4, size);
  if (at + 4 > size) return {};
  const std::uint32_t n = (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) |
                          (std::uint32_t(b[at + 2]) << 8) | b[at + 3];
  EXPECT_LE(at + 4 + 2 * std::size_t(n), size);
  if (at + 4 + 2 * std::size_t(n) > size) return {};
  std::u16string out;
  for (std::uint32_t i = 0; i < n; ++i)
    out.push_back(static_cast<char16_t>((b[at + 4 + 2 * i] << 8) | b[at + 5 + 2 * i]));
  if (next) *next = at + 4 + 2 * std::size_t(n);
  return out;
}

inline std::string narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// The bytes of an HLAunicodeString's text as a UTF-16BE file (the text declares UTF-16).
inline std::string utf16beBytes(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    out.push_back(static_cast<char>(c >> 8));
    out.push_back(static_cast<char>(c & 0xFF));
  }
  return out;
}

}  // namespace fomtest
