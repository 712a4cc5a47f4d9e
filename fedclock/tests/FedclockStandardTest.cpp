// fedclock beside the federate library, as a federate program has them: the two standard
// names (and the empty one, the default) give the federate library's own factories, so that
// what a program makes through LogicalTimeFactoryFactory is the time its federation uses.
#include <RTI/LogicalTimeFactory.h>
#include <RTI/time/HLAfloat64Time.h>
#include <RTI/time/HLAinteger64Time.h>

#include <gtest/gtest.h>

#include <typeinfo>

TEST(FedclockWithTheFederateLibrary, StandardNamesGiveTheStandardFactories) {
  struct Case {
    const wchar_t* asked;
    const wchar_t* made;
  } cases[] = {
      {L"HLAfloat64Time", L"HLAfloat64Time"}, {L"HLAinteger64Time", L"HLAinteger64Time"}, {L"", L"HLAfloat64Time"}};
  for (const Case& c : cases) {
    auto factory = rti1516e::LogicalTimeFactoryFactory::makeLogicalTimeFactory(c.asked);
    ASSERT_TRUE(factory) << std::wstring(c.asked).size();
    EXPECT_EQ(factory->getName(), c.made);
    // The federate library's own implementation: its classes, its encoding.
    auto standard = rti1516e::HLAlogicalTimeFactoryFactory::makeLogicalTimeFactory(c.made);
    ASSERT_TRUE(standard);
    EXPECT_EQ(typeid(*factory), typeid(*standard));
    auto time = factory->makeFinal();
    auto same = standard->makeFinal();
    EXPECT_EQ(typeid(*time), typeid(*same));
    EXPECT_TRUE(*time == *same);
    EXPECT_EQ(time->encode().size(), 8u);
  }
  auto f = rti1516e::LogicalTimeFactoryFactory::makeLogicalTimeFactory(L"HLAinteger64Time");
  auto t = f->makeInitial();
  ASSERT_NE(dynamic_cast<rti1516e::HLAinteger64Time*>(t.get()), nullptr);
  dynamic_cast<rti1516e::HLAinteger64Time&>(*t).setTime(42);
  EXPECT_EQ(t->toString(), L"42");

  // Names are whole and exact; no other implementation is known.
  for (const wchar_t* name : {L"hlafloat64time", L"HLAfloat64Time ", L"HLAfloat64", L"HLAinteger64TimeX", L"MyTime"})
    EXPECT_FALSE(rti1516e::LogicalTimeFactoryFactory::makeLogicalTimeFactory(name)) << std::wstring(name).size();
}
