#pragma once
// The fixture of the LRC's federation tests: a private home, the scripted CRC process, one
// connected stack and the modules of the test restaurant (tests/fom).
#include <gtest/gtest.h>

#include <RTI/Exception.h>

#include <cxxabi.h>

#include <cstdlib>
#include <fstream>
#include <typeinfo>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/core/tests/LrcTestSupport.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestFom.h"
#include "transport/tests/InterfaceTestSupport.h"

namespace ltest {

inline const char* const kQuickConfig =
    "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\n"
    "LRC.PENDING_CRC_DATA_TIMEOUT=1000\n";

inline std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }
inline std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

inline std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The class name (without its namespace) of the exception a call throws, "" when it throws
// none, and its text.
inline std::string thrown(const std::function<void()>& call, std::string* text = nullptr) {
  try {
    call();
  } catch (const rti1516e::Exception& e) {
    if (text) *text = narrow(e.what());
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string name = demangled ? demangled : typeid(e).name();
    std::free(demangled);
    const std::size_t colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
  }
  return "";
}

class FederationFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    restaurant = wide(zorv::test::kRestaurantFom);
    restaurantSom = wide(zorv::test::kRestaurantSom);
  }

  // A home with these lrc.cfg (and crc.cfg) lines, the scripted CRC with these capabilities,
  // one stack, connected under the evoked model.
  void start(const std::string& lrcLines = kQuickConfig, std::uint32_t capabilities = 1,
             const std::string& crcLines = "") {
    home = ltest::makeHome(lrcLines, crcLines);
    crc = std::make_unique<FakeCrc>();
    crc->board()->capabilities = capabilities;
    stack = newStack();
    lrc = stack->lrc();
    lrc->connect(&federate, zorv::LRC::kEvoked, L"");
  }

  std::unique_ptr<zorv::FederateStack> newStack() {
    auto built = std::make_unique<zorv::FederateStack>();
    built->build();
    return built;
  }

  void create(const std::wstring& name = L"Restaurant", const std::wstring& time = L"HLAfloat64Time") {
    lrc->createFederationExecution(name, {restaurant}, L"", time);
  }

  // Delivers callbacks until the federate has been told n lines.
  bool deliver(std::size_t n, zorv::LRC* to = nullptr) {
    zorv::LRC* target = to ? to : lrc;
    return zorv::test::waitUntil(
        [&] {
          target->evokeMultipleCallbacks(0.02, 0.05);
          return federate.lines().size() >= n;
        },
        10000);
  }

  // A module file in the working folder, made from the Restaurant FOM with one replacement:
  // the first `from` after `anchor`.
  std::wstring variant(const std::string& file, const std::string& anchor, const std::string& from,
                       const std::string& to) {
    std::string text = readFile(narrow(restaurant));
    const std::size_t at = text.find(from, text.find(anchor));
    EXPECT_NE(std::string::npos, at) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    EXPECT_TRUE(zorv::test::writeTextFile(file, text));
    return wide(file);
  }

  // The Restaurant FOM with another sharing for one class.
  std::wstring inconsistentModule() {
    return variant("inconsistent.xml", "<name>Customer</name>", "<sharing>PublishSubscribe</sharing>",
                   "<sharing>Publish</sharing>");
  }

  std::wstring restaurant, restaurantSom;
  std::unique_ptr<itest::Home> home;
  std::unique_ptr<FakeCrc> crc;
  std::unique_ptr<zorv::FederateStack> stack;
  zorv::LRC* lrc = nullptr;
  CountingAmbassador federate;
};

}  // namespace ltest
