// Names and labels that have no UTF-8 form (a surrogate, or a value above U+10FFFF), given to
// the services of the 2010 interface that take them, by a federate of this test process against
// crc: each service refuses them with its exception and a text that names what was refused,
// before anything is sent, instead of sending them as empty texts. The characters at the edges
// of the surrogates and of the code space are taken or refused as they should be.
#include <gtest/gtest.h>

#include <RTI/RTI1516.h>
#include <RTI/time/HLAfloat64Time.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "tests/support/Federation.h"
#include "tests/support/Process.h"
#include "tests/support/TestFom.h"

using zorv::test::Federation;
using zorv::test::FederationConfig;

namespace {

std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The class name of the interface exception a call throws ("" when none) and its text.
std::string thrown(const std::function<void()>& call, std::wstring* text) {
  try {
    call();
  } catch (const rti1516e::Exception& e) {
    *text = e.what();
    const std::string mangled = typeid(e).name();
    const std::size_t at = mangled.find("rti1516e");
    std::size_t i = at + 8, length = 0;
    while (i < mangled.size() && mangled[i] >= '0' && mangled[i] <= '9') length = length * 10 + (mangled[i++] - '0');
    return mangled.substr(i, length);
  }
  return "";
}

// The refusal's text: the kind of name and its first 32 characters.
std::wstring refusal(const std::wstring& what, const std::wstring& name) {
  return L"The " + what + L" beginning \"" + name.substr(0, 32) + L"\" holds a character that has no UTF-8 form";
}

std::wstring with(wchar_t c) { return L"name" + std::wstring(1, c) + L"end"; }

class NameForms : public ::testing::Test {
 protected:
  void SetUp() override {
    FederationConfig config;
    config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nRTI_SERVICES.USE_SAVE_RESTORE=ДА\n";
    federation = std::make_unique<Federation>(config);
    ASSERT_TRUE(federation->startCrc());
    rti1516e::RTIambassadorFactory factory;
    rti = factory.createRTIambassador();
    rti->connect(callbacks, rti1516e::HLA_EVOKED);
    restaurant = wide(zorv::test::kRestaurantFom);
    rti->createFederationExecution(L"Restaurant", restaurant);
  }
  void TearDown() override {
    rti.reset();
    federation.reset();
  }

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

  std::unique_ptr<Federation> federation;
  rti1516e::NullFederateAmbassador callbacks;
  std::unique_ptr<rti1516e::RTIambassador> rti;
  std::wstring restaurant;
};

TEST_F(NameForms, EveryServiceThatTakesANameRefusesOneWithoutUtf8Form) {
  const std::wstring bad = with(0xD800);
  const rti1516e::VariableLengthData tag("t", 1);
  // Before the join: the federation and federate names, the time implementation name.
  check({{"create", [&](const std::wstring& n) { rti->createFederationExecution(n, restaurant); },
          L"federation execution name", "RTIinternalError"},
         {"create, time implementation",
          [&](const std::wstring& n) { rti->createFederationExecution(L"Other", restaurant, n); },
          L"logical time implementation name", "CouldNotCreateLogicalTimeFactory"},
         {"join, federation", [&](const std::wstring& n) { rti->joinFederationExecution(L"self", L"Waiter", n); },
          L"federation execution name", "RTIinternalError"},
         {"join, federate name",
          [&](const std::wstring& n) { rti->joinFederationExecution(n, L"Waiter", L"Restaurant"); }, L"federate name",
          "RTIinternalError"},
         {"join, federate type",
          [&](const std::wstring& n) { rti->joinFederationExecution(L"self", n, L"Restaurant"); }, L"federate type",
          "RTIinternalError"},
         {"destroy", [&](const std::wstring& n) { rti->destroyFederationExecution(n); }, L"federation execution name",
          "RTIinternalError"}},
        bad);
  // Nothing was made of them: the federation is the only one, and the join takes its place.
  rti->joinFederationExecution(L"self", L"Waiter", L"Restaurant");
  check({{"synchronization point",
          [&](const std::wstring& n) { rti->registerFederationSynchronizationPoint(n, tag); },
          L"synchronization point label", "RTIinternalError"},
         {"synchronization point with a set",
          [&](const std::wstring& n) { rti->registerFederationSynchronizationPoint(n, tag, {}); },
          L"synchronization point label", "RTIinternalError"},
         {"save", [&](const std::wstring& n) { rti->requestFederationSave(n); }, L"save label", "RTIinternalError"},
         {"save at a time",
          [&](const std::wstring& n) { rti->requestFederationSave(n, rti1516e::HLAfloat64Time(5.0)); }, L"save label",
          "RTIinternalError"},
         {"restore", [&](const std::wstring& n) { rti->requestFederationRestore(n); }, L"save label",
          "RTIinternalError"},
         {"name reservation", [&](const std::wstring& n) { rti->reserveObjectInstanceName(n); },
          L"object instance name", "IllegalName"},
         {"reservation of several names",
          [&](const std::wstring& n) { rti->reserveMultipleObjectInstanceName({L"fine", n}); },
          L"object instance name", "IllegalName"}},
        bad);
  // The text shows the name's first 32 characters, also when the character comes later.
  std::wstring late(40, L'x');
  late[35] = static_cast<wchar_t>(0xDFFF);
  check({{"name reservation, the character at 35", [&](const std::wstring& n) { rti->reserveObjectInstanceName(n); },
          L"object instance name", "IllegalName"}},
        late);
  rti->resignFederationExecution(rti1516e::NO_ACTION);
  rti->destroyFederationExecution(L"Restaurant");
}

// At the edges: the last character below the surrogates and the first above them, the highest
// character, are names like any other; the first and last surrogates of each half and the first
// value above U+10FFFF are refused.
TEST_F(NameForms, TheEdgesOfTheSurrogatesAndOfTheCodeSpace) {
  rti->joinFederationExecution(L"self", L"Waiter", L"Restaurant");
  struct Edge {
    std::uint32_t c;
    bool refused;
  } edges[] = {{0xD7FF, false}, {0xD800, true},  {0xDBFF, true},    {0xDC00, true},
               {0xDFFF, true},  {0xE000, false}, {0x10FFFF, false}, {0x110000, true}};
  for (const Edge& edge : edges) {
    SCOPED_TRACE(edge.c);
    const std::wstring name = with(static_cast<wchar_t>(edge.c));
    std::wstring text;
    const std::string exception = thrown([&] { rti->reserveObjectInstanceName(name); }, &text);
    if (edge.refused) {
      EXPECT_EQ("IllegalName", exception);
      EXPECT_EQ(refusal(L"object instance name", name), text);
    } else {
      EXPECT_EQ("", exception) << std::string(text.begin(), text.end());
    }
  }
  rti->resignFederationExecution(rti1516e::NO_ACTION);
  rti->destroyFederationExecution(L"Restaurant");
}

}  // namespace
