// The two factory choosers. This program carries its own logical-time library entry point in
// place of fedclock's, so it sees every call the system's chooser makes to it.
#include <RTI/LogicalTimeFactory.h>
#include <RTI/time/HLAinteger64TimeFactory.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hla/types/LogicalTimeFactoryChooser.h"

namespace {
// Holds the names passed to the replaced library entry point, in call order. Both tests read this
// one list: the first expects it still empty, the second clears it before counting.
std::vector<std::wstring> g_asked;
}

std::unique_ptr<rti1516e::LogicalTimeFactory>
rti1516e::LogicalTimeFactoryFactory::makeLogicalTimeFactory(std::wstring const& name) {
  // The name is recorded before it is judged, so refused names show up in the list too.
  g_asked.push_back(name);
  // Any factory would do here, since the tests only check that the pointer is not null.
  if (name == L"Custom") return std::unique_ptr<LogicalTimeFactory>(new HLAinteger64TimeFactory());
  return nullptr;
}

TEST(FactoryChooser, StandardNamesGiveTheStandardFactories) {
  using rti1516e::HLAlogicalTimeFactoryFactory;
  struct Case {
    std::wstring name;
    std::wstring factory;  // empty: no factory
  };
  // Matching is exact: wrong case, a space at either end or a shortened name gives no factory. The
  // last name has an explicit length of 16 (14 letters and digits, a NUL and an x), so a
  // comparison that stopped at the NUL would wrongly accept it.
  const Case cases[] = {
      {L"", L"HLAfloat64Time"},
      {L"HLAfloat64Time", L"HLAfloat64Time"},
      {L"HLAinteger64Time", L"HLAinteger64Time"},
      {L"hlainteger64time", L""},
      {L"HLAinteger64Time ", L""},
      {L" HLAfloat64Time", L""},
      {L"HLAinteger64", L""},
      {std::wstring(L"HLAfloat64Time\0x", 16), L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "name of " << c.name.size() << " characters");
    auto factory = HLAlogicalTimeFactoryFactory::makeLogicalTimeFactory(c.name);
    if (!c.factory.empty()) {
      // ASSERT rather than EXPECT, because the next lines dereference the pointer.
      ASSERT_TRUE(factory);
      EXPECT_EQ(factory->getName(), c.factory);
      EXPECT_EQ(factory->makeInitial()->implementationName(), c.factory);
      EXPECT_EQ(factory->makeEpsilon()->implementationName(), c.factory);
    } else {
      EXPECT_FALSE(factory);
    }
  }
  // Every call makes an independent factory.
  auto a = HLAlogicalTimeFactoryFactory::makeLogicalTimeFactory(L"");
  auto b = HLAlogicalTimeFactoryFactory::makeLogicalTimeFactory(L"");
  // Both factories are still alive here, so different addresses prove separate objects.
  EXPECT_NE(a.get(), b.get());
  EXPECT_TRUE(g_asked.empty());
}

TEST(FactoryChooser, SystemChooserAsksTheTimeLibraryOnlyForOtherNames) {
  g_asked.clear();
  EXPECT_EQ(zorv::makeLogicalTimeFactory(L"HLAfloat64Time")->getName(), L"HLAfloat64Time");
  EXPECT_EQ(zorv::makeLogicalTimeFactory(L"")->getName(), L"HLAfloat64Time");
  EXPECT_EQ(zorv::makeLogicalTimeFactory(L"HLAinteger64Time")->getName(), L"HLAinteger64Time");
  EXPECT_TRUE(g_asked.empty());

  EXPECT_FALSE(zorv::makeLogicalTimeFactory(L"Unknown"));
  auto custom = zorv::makeLogicalTimeFactory(L"Custom");
  ASSERT_TRUE(custom);
  // Comparing the whole list checks the order and also that each name was asked for exactly once.
  EXPECT_EQ(g_asked, (std::vector<std::wstring>{L"Unknown", L"Custom"}));
  EXPECT_FALSE(rti1516e::HLAlogicalTimeFactoryFactory::makeLogicalTimeFactory(L"Custom"));
}
