// Names and labels that have no UTF-8 form (a surrogate, or a value above U+10FFFF), given to
// the services of the 2000 interface that take them, by a federate of this test process against
// crc: each service refuses them with its exception and a text that names what was refused,
// before anything is sent. The time implementation name, which this interface never reads, is
// not refused.
#include <gtest/gtest.h>

#include <RTI/RTI1516.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api2000/tests/Api2000TestSupport.h"
#include "api2000/tests/ExceptionName2000.h"
#include "tests/support/Federation.h"
#include "tests/support/Process.h"

using zorv::test::Federation;
using zorv::test::FederationConfig;

namespace {

// The class name of the interface exception a call throws ("" when none) and its text.
std::string thrown(const std::function<void()>& call, std::wstring* text) {
  try {
    call();
  } catch (const rti1516::Exception& e) {
    *text = e.what();
    return a2000::exceptionClassName(e);
  }
  return "";
}

std::wstring refusal(const std::wstring& what, const std::wstring& name) {
  return L"The " + what + L" beginning \"" + name.substr(0, 32) + L"\" holds a character that has no UTF-8 form";
}

std::wstring with(wchar_t c) { return L"name" + std::wstring(1, c) + L"end"; }

struct Row {
  const char* service;
  std::function<void(const std::wstring&)> call;
  std::wstring what;
  std::string exception;
};

void check(const std::vector<Row>& rows, const std::wstring& name) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.service);
    std::wstring text;
    EXPECT_EQ(row.exception, thrown([&] { row.call(name); }, &text));
    EXPECT_EQ(refusal(row.what, name), text);
  }
}

TEST(NameForms2000, EveryServiceThatTakesANameRefusesOneWithoutUtf8Form) {
  FederationConfig config;
  config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nRTI_SERVICES.USE_SAVE_RESTORE=ДА\n";
  Federation federation(config);
  ASSERT_TRUE(federation.startCrc());
  const std::string harbour = federation.file("harbour.xml");
  ASSERT_TRUE(zorv::test::writeTextFile(harbour, a2000::kHarbourDocument));
  const std::wstring document = a2000::wide(harbour);
  a2000::Recorder recorder;
  auto rti = a2000::connectedAmbassador(recorder);
  rti->createFederationExecution(L"Harbour", document);

  for (const std::uint32_t c : {0xD800u, 0xDFFFu, 0x110000u}) {
    SCOPED_TRACE(c);
    const std::wstring bad = with(static_cast<wchar_t>(c));
    check({{"create", [&](const std::wstring& n) { rti->createFederationExecution(n, document); },
            L"federation execution name", "RTIinternalError"},
           {"join, federate type", [&](const std::wstring& n) { rti->joinFederationExecution(n, L"Harbour", L"me"); },
            L"federate type", "RTIinternalError"},
           {"join, federation", [&](const std::wstring& n) { rti->joinFederationExecution(L"Pilot", n, L"me"); },
            L"federation execution name", "RTIinternalError"},
           {"join, federate name",
            [&](const std::wstring& n) { rti->joinFederationExecution(L"Pilot", L"Harbour", n); }, L"federate name",
            "RTIinternalError"},
           {"destroy", [&](const std::wstring& n) { rti->destroyFederationExecution(n); },
            L"federation execution name", "RTIinternalError"}},
          bad);
  }
  // The time implementation name goes nowhere in this interface: the federation is made.
  std::wstring text;
  EXPECT_EQ("", thrown([&] { rti->createFederationExecution(L"Timeless", document, with(0xD800)); }, &text))
      << std::string(text.begin(), text.end());
  rti->destroyFederationExecution(L"Timeless");

  rti->joinFederationExecution(L"Pilot", L"Harbour", L"me");
  const rti1516::VariableLengthData tag("t", 1);
  for (const std::uint32_t c : {0xD800u, 0xDFFFu, 0x110000u}) {
    SCOPED_TRACE(c);
    check({{"synchronization point",
            [&](const std::wstring& n) { rti->registerFederationSynchronizationPoint(n, tag); },
            L"synchronization point label", "RTIinternalError"},
           {"synchronization point with a set",
            [&](const std::wstring& n) {
              rti->registerFederationSynchronizationPoint(n, tag, rti1516::FederateHandleSet());
            },
            L"synchronization point label", "RTIinternalError"},
           {"save", [&](const std::wstring& n) { rti->requestFederationSave(n); }, L"save label", "RTIinternalError"},
           {"save at a time", [&](const std::wstring& n) { rti->requestFederationSave(n, *a2000::at(5.0)); },
            L"save label", "RTIinternalError"},
           {"restore", [&](const std::wstring& n) { rti->requestFederationRestore(n); }, L"save label",
            "RTIinternalError"},
           {"name reservation", [&](const std::wstring& n) { rti->reserveObjectInstanceName(n); },
            L"object instance name", "IllegalName"}},
          with(static_cast<wchar_t>(c)));
  }
  // Their neighbours in the code space are names like any other.
  for (const std::uint32_t c : {0xD7FFu, 0xE000u, 0x10FFFFu}) {
    SCOPED_TRACE(c);
    EXPECT_EQ("", thrown([&] { rti->reserveObjectInstanceName(with(static_cast<wchar_t>(c))); }, &text))
        << std::string(text.begin(), text.end());
  }
  rti->resignFederationExecution(rti1516::NO_ACTION);
  rti->destroyFederationExecution(L"Harbour");
}

}  // namespace
