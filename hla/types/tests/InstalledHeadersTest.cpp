// A federate's view: built only against the installed headers and libhlalink.so, nothing of
// the source tree. It catches exceptions thrown inside the library and uses both standard
// logical times through their factories.
#include <RTI/Enums.h>
#include <RTI/Exception.h>
#include <RTI/Handle.h>
#include <RTI/LogicalTime.h>
#include <RTI/LogicalTimeFactory.h>
#include <RTI/LogicalTimeInterval.h>
#include <RTI/RangeBounds.h>
#include <RTI/SpecificConfig.h>
#include <RTI/Typedefs.h>
#include <RTI/VariableLengthData.h>
#include <RTI/time/HLAfloat64Interval.h>
#include <RTI/time/HLAfloat64Time.h>
#include <RTI/time/HLAfloat64TimeFactory.h>
#include <RTI/time/HLAinteger64Interval.h>
#include <RTI/time/HLAinteger64Time.h>
#include <RTI/time/HLAinteger64TimeFactory.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#ifdef ZORV_API
#error "the installed headers must stand alone"
#endif

using namespace rti1516e;

// Works as a federate would, getting each logical-time implementation by name from
// HLAlogicalTimeFactoryFactory and then using it mostly through the abstract LogicalTime and
// LogicalTimeInterval types. The factory hands out owned objects, which are advanced by
// arithmetic, encoded to eight bytes and, for the float time, decoded again. Failures are caught
// both by exact class and by base, so type information has to match across the library boundary.
// The last test needs no factory and covers handles, byte data, bounds and enumerators.
TEST(InstalledHeaders, CatchesTheLibrarysDecodeExceptionAndReadsItsText) {
  std::unique_ptr<LogicalTimeFactory> factory = HLAlogicalTimeFactoryFactory::makeLogicalTimeFactory(L"HLAfloat64Time");
  ASSERT_TRUE(factory);
  // A big-endian IEEE 754 double: 0xBFF0 holds the sign bit, exponent 1023 and a zero fraction,
  // giving -1.0. The length is correct, so only the sign can make the decode fail.
  unsigned char minusOne[8] = {0xBF, 0xF0, 0, 0, 0, 0, 0, 0};
  try {
    factory->decodeLogicalTime(minusOne, sizeof minusOne);
    FAIL() << "decoded a negative time";
  } catch (CouldNotDecode const& e) {
    EXPECT_EQ(e.what(), std::wstring(L"Неверное кодированное значение"));
    std::wostringstream s;
    s << e;
    EXPECT_EQ(s.str(), e.what());
  }
  // Caught through the base as well, and copied by value.
  try {
    factory->decodeLogicalTimeInterval(VariableLengthData(minusOne, 3));
    FAIL();
  } catch (Exception const& e) {
    // Catching by reference keeps the dynamic type. The cast succeeds only if library and federate
    // agree on the type information of CouldNotDecode.
    EXPECT_NE(dynamic_cast<CouldNotDecode const*>(&e), nullptr);
    EXPECT_FALSE(e.what().empty());
  }
}

TEST(InstalledHeaders, FloatTimeThroughItsFactory) {
  std::unique_ptr<LogicalTimeFactory> factory = HLAlogicalTimeFactoryFactory::makeLogicalTimeFactory(L"");
  ASSERT_TRUE(factory);
  EXPECT_EQ(factory->getName(), L"HLAfloat64Time");
  // The reference form of dynamic_cast throws std::bad_cast on a mismatch instead of yielding a
  // null pointer to dereference later.
  HLAfloat64TimeFactory& floatFactory = dynamic_cast<HLAfloat64TimeFactory&>(*factory);
  std::unique_ptr<HLAfloat64Time> t = floatFactory.makeLogicalTime(1.0);
  std::unique_ptr<HLAfloat64Interval> step = floatFactory.makeLogicalTimeInterval(0.5);
  *t += *step;
  EXPECT_EQ(t->getTime(), 1.5);
  VariableLengthData encoded = t->encode();
  const unsigned char* b = static_cast<const unsigned char*>(encoded.data());
  ASSERT_EQ(encoded.size(), 8u);
  // 1.5 has sign 0, exponent 1023 and the top fraction bit set, so its big-endian form starts 0x3F
  // 0xF8.
  EXPECT_EQ(b[0], 0x3F);
  EXPECT_EQ(b[1], 0xF8);
  std::unique_ptr<LogicalTime> back = factory->decodeLogicalTime(encoded);
  EXPECT_TRUE(*back == *t);
  std::wostringstream s;
  s << *back;
  EXPECT_EQ(s.str(), L"1.5");
  std::unique_ptr<LogicalTime> final = factory->makeFinal();
  EXPECT_THROW(*final += *factory->makeEpsilon(), IllegalTimeArithmetic);
}

TEST(InstalledHeaders, IntegerTimeThroughItsFactory) {
  std::unique_ptr<LogicalTimeFactory> factory =
      HLAlogicalTimeFactoryFactory::makeLogicalTimeFactory(L"HLAinteger64Time");
  ASSERT_TRUE(factory);
  std::unique_ptr<LogicalTime> t = factory->makeInitial();
  std::unique_ptr<LogicalTimeInterval> eps = factory->makeEpsilon();
  // 258 steps of 1 give 0x0102, whose two low bytes differ, so the checks below also reveal the
  // byte order.
  for (int i = 0; i < 258; ++i) *t += *eps;
  VariableLengthData encoded = t->encode();
  const unsigned char* b = static_cast<const unsigned char*>(encoded.data());
  ASSERT_EQ(encoded.size(), 8u);
  EXPECT_EQ(b[6], 0x01);
  EXPECT_EQ(b[7], 0x02);
  const rti1516e::Integer64 value = dynamic_cast<HLAinteger64Time&>(*t).getTime();
  EXPECT_EQ(value, 258);
  std::unique_ptr<LogicalTimeInterval> d = factory->makeZero();
  d->setToDifference(*t, *factory->makeInitial());
  EXPECT_EQ(d->toString(), L"258");
  EXPECT_THROW((void)(*t < HLAfloat64Time(1.0)), InvalidLogicalTime);
  // An unknown name yields an empty pointer rather than an exception, so callers must test the
  // result.
  EXPECT_FALSE(HLAlogicalTimeFactoryFactory::makeLogicalTimeFactory(L"MyTime"));
}

TEST(InstalledHeaders, ValueTypesAndFederateThrownExceptions) {
  FederateHandle none;
  EXPECT_FALSE(none.isValid());
  unsigned char buffer[4];
  EXPECT_THROW(none.encode(buffer, sizeof buffer), CouldNotEncode);
  // Even an invalid handle encodes to eight bytes; the call above failed only because four bytes
  // are too few.
  EXPECT_EQ(none.encode().size(), 8u);
  // Default handles compare as equivalent, so the set keeps one of the two.
  AttributeHandleSet set{AttributeHandle(), AttributeHandle()};
  EXPECT_EQ(set.size(), 1u);

  VariableLengthData v("abc", 3);
  VariableLengthData copy(v);
  EXPECT_EQ(copy.data(), v.data());
  RangeBounds r(1, 2);
  EXPECT_EQ(r.getUpperBound(), 2u);
  SupplementalReflectInfo info;
  EXPECT_FALSE(info.hasProducingFederate);

  // A federate throws and catches the interface's exceptions with code of its own.
  try {
    throw FederateInternalError(L"from the federate");
  } catch (Exception const& e) {
    EXPECT_EQ(e.what(), L"from the federate");
  }
  EXPECT_EQ(RECEIVE, 1);
  EXPECT_EQ(NO_ACTION, 5);
}
