// fedclock on its own, without the federate library loaded: it has no factory to hand out,
// whatever the name.
#include <RTI/LogicalTimeFactory.h>

#include <gtest/gtest.h>

TEST(Fedclock, EveryNameYieldsNoFactory) {
  for (const wchar_t* name : {L"", L"HLAfloat64Time", L"HLAinteger64Time", L"MyTime"})
    EXPECT_FALSE(rti1516e::LogicalTimeFactoryFactory::makeLogicalTimeFactory(name));
}
