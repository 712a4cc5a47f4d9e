// The integer logical time: saturation, clamping, encoding and its errors.
#include <RTI/time/HLAfloat64Interval.h>
#include <RTI/time/HLAfloat64Time.h>
#include <RTI/time/HLAinteger64Interval.h>
#include <RTI/time/HLAinteger64Time.h>
#include <RTI/time/HLAinteger64TimeFactory.h>

#include <gtest/gtest.h>

#include <sstream>

#include "hla/types/tests/TimeTestSupport.h"

using namespace rti1516e;
using zorv::test::bytesOf;
using zorv::test::dataOf;
using zorv::test::expectOwn;

namespace {
// Pins the arithmetic of the integer logical time and interval, whose values run from 0 to kMax,
// the largest signed 64-bit number and also the final time. Sums stop at kMax and differences at 0
// instead of wrapping, but an operation that already starts at the limit it moves towards throws.
// Constructors and setters clamp negative input, while the factory and the decoders reject it.
// Failures go through expectOwn, which checks the exception class and compares the text with the
// entry of ExceptionMessages at the given index.
constexpr long long kMax = 9223372036854775807LL;
}

TEST(IntegerTime, AdditionSaturatesAtTheFinalTime) {
  HLAinteger64Time t(5);
  // 5 + (kMax - 5) lands exactly on the final time. The next case is one short of it, at kMax - 1,
  // and must not count as final.
  t += HLAinteger64Interval(kMax - 5);
  EXPECT_TRUE(t.isFinal());
  HLAinteger64Time u(5);
  u += HLAinteger64Interval(kMax - 6);
  EXPECT_EQ(u.getTime(), kMax - 1);
  EXPECT_FALSE(u.isFinal());
  u += HLAinteger64Interval(0);
  EXPECT_EQ(u.getTime(), kMax - 1);
  HLAinteger64Time big(kMax - 1);
  // The true sum, 2 * kMax - 1, does not fit in 64 bits, so the limit has to be applied without
  // relying on an overflowed result.
  big += HLAinteger64Interval(kMax);
  EXPECT_TRUE(big.isFinal());

  HLAinteger64Time final;
  final.setFinal();
  // At the final time even a zero interval is refused, and the value stays as it was.
  expectOwn<IllegalTimeArithmetic>([&] { final += HLAinteger64Interval(0); }, 16);
  EXPECT_TRUE(final.isFinal());
}

TEST(IntegerTime, SubtractionSaturatesAtTheInitialTime) {
  // Each row is start, amount and expected result: 5 - 7 would be -2 and becomes 0, while kMax - 1
  // shows that the final time can still be subtracted from.
  struct {
    long long t, v, result;
  } cases[] = {{5, 7, 0}, {5, 5, 0}, {7, 5, 2}, {kMax, kMax, 0}, {kMax, 1, kMax - 1}, {3, 0, 3}};
  for (auto& c : cases) {
    HLAinteger64Time t(c.t);
    t -= HLAinteger64Interval(c.v);
    EXPECT_EQ(t.getTime(), c.result) << c.t << " - " << c.v;
  }
  HLAinteger64Time initial;
  expectOwn<IllegalTimeArithmetic>([&] { initial -= HLAinteger64Interval(0); }, 17);
}

TEST(IntegerTime, IntervalArithmetic) {
  HLAinteger64Interval zero;
  expectOwn<IllegalTimeArithmetic>([&] { zero -= HLAinteger64Interval(1); }, 17);
  HLAinteger64Interval five(5);
  five -= HLAinteger64Interval(5);
  EXPECT_TRUE(five.isZero());
  HLAinteger64Interval three(3);
  // 3 - 9 would be -6 and is cut to zero without an exception, unlike the first case, which
  // already started at zero.
  three -= HLAinteger64Interval(9);
  EXPECT_TRUE(three.isZero());
  HLAinteger64Interval full(kMax);
  expectOwn<IllegalTimeArithmetic>([&] { full += HLAinteger64Interval(0); }, 16);
  HLAinteger64Interval a(kMax - 10);
  // Reaching kMax exactly is allowed; only the addition that starts there, as with full above,
  // throws.
  a += HLAinteger64Interval(10);
  EXPECT_EQ(a.getInterval(), kMax);
  HLAinteger64Interval b(4);
  b += HLAinteger64Interval(6);
  EXPECT_EQ(b.getInterval(), 10);
}

TEST(IntegerTime, SetToDifference) {
  // Starting from 99 shows that the old value is overwritten, not added to.
  HLAinteger64Interval i(99);
  i.setToDifference(HLAinteger64Time(7), HLAinteger64Time(5));
  EXPECT_EQ(i.getInterval(), 2);
  i.setToDifference(HLAinteger64Time(5), HLAinteger64Time(5));
  EXPECT_TRUE(i.isZero());
  // 42 is a marker: the three failing calls below must leave it in place, so the arguments have to
  // be checked before the interval is written.
  i.setInterval(42);
  expectOwn<IllegalTimeArithmetic>([&] { i.setToDifference(HLAinteger64Time(5), HLAinteger64Time(7)); }, 18);
  // A foreign time is refused in either position, and with the time exception rather than the
  // interval one, since the operands are times.
  expectOwn<InvalidLogicalTime>([&] { i.setToDifference(HLAinteger64Time(5), HLAfloat64Time(1.0)); }, 15);
  expectOwn<InvalidLogicalTime>([&] { i.setToDifference(HLAfloat64Time(9.0), HLAinteger64Time(1)); }, 15);
  EXPECT_EQ(i.getInterval(), 42);
}

TEST(IntegerTime, NegativeValuesClampSilentlyExceptInTheFactory) {
  EXPECT_TRUE(HLAinteger64Time(-3).isInitial());
  EXPECT_TRUE(HLAinteger64Interval(-3).isZero());
  HLAinteger64Time t(10);
  t.setTime(-3);
  EXPECT_EQ(t.getTime(), 0);
  HLAinteger64Interval i(10);
  i.setInterval(-3);
  EXPECT_EQ(static_cast<long long>(i), 0);
  HLAinteger64TimeFactory factory;
  expectOwn<InternalError>([&] { factory.makeLogicalTime(-3); }, 18);
  // -1 is the nearest rejected value; zero is accepted below, so the factory's test is for less
  // than zero.
  expectOwn<InternalError>([&] { factory.makeLogicalTimeInterval(-1); }, 18);
  EXPECT_EQ(factory.makeLogicalTime(12)->getTime(), 12);
  EXPECT_EQ(factory.makeLogicalTimeInterval(0)->getInterval(), 0);
}

TEST(IntegerTime, EncodesBigEndian) {
  // 258 is 1 * 256 + 2, so the last two bytes are 1 and 2 with the most significant byte first.
  EXPECT_EQ(bytesOf(HLAinteger64Time(258).encode()),
            (std::vector<unsigned char>{0, 0, 0, 0, 0, 0, 0x01, 0x02}));
  HLAinteger64Time final;
  final.setFinal();
  EXPECT_EQ(bytesOf(final.encode()),
            (std::vector<unsigned char>{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(bytesOf(HLAinteger64Interval(258).encode()),
            (std::vector<unsigned char>{0, 0, 0, 0, 0, 0, 0x01, 0x02}));
  EXPECT_EQ(final.encodedLength(), 8u);

  // The 0xCC filler shows two things: a refused encode writes nothing to the first byte, and a
  // successful one stops after eight bytes, leaving buffer[8] alone.
  unsigned char buffer[9] = {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC};
  expectOwn<CouldNotEncode>([&] { HLAinteger64Time(1).encode(buffer, 7); }, 1);
  expectOwn<CouldNotEncode>([&] { HLAinteger64Interval(1).encode(nullptr, 8); }, 1);
  EXPECT_EQ(buffer[0], 0xCC);
  EXPECT_EQ(HLAinteger64Time(258).encode(buffer, 8), 8u);
  EXPECT_EQ(buffer[7], 0x02);
  EXPECT_EQ(buffer[8], 0xCC);
}

TEST(IntegerTime, DecodeChecksLengthAndSign) {
  HLAinteger64Time t(77);
  // Eight 0xFF bytes are -1 in two's complement. The length is right, so it is the sign check that
  // refuses them.
  std::vector<unsigned char> minusOne(8, 0xFF);
  expectOwn<CouldNotDecode>([&] { t.decode(dataOf(minusOne)); }, 3);
  expectOwn<CouldNotDecode>([&] { t.decode(minusOne.data(), 8); }, 3);
  // As VariableLengthData the nine bytes are refused, because that form wants exactly eight. The
  // form with pointer and length only needs at least eight.
  std::vector<unsigned char> nine{0, 0, 0, 0, 0, 0, 0x01, 0x02, 0x99};
  expectOwn<CouldNotDecode>([&] { t.decode(dataOf(nine)); }, 3);
  expectOwn<CouldNotDecode>([&] { t.decode(dataOf({0, 0, 0, 0, 0, 0, 1})); }, 3);
  expectOwn<CouldNotDecode>([&] { t.decode(rti1516e::VariableLengthData()); }, 3);
  expectOwn<CouldNotDecode>([&] { t.decode(nine.data(), 7); }, 3);
  expectOwn<CouldNotDecode>([&] { t.decode(nullptr, 8); }, 3);
  EXPECT_EQ(t.getTime(), 77);  // unchanged by every failure
  t.decode(nine.data(), 9);    // the first 8 bytes of a longer buffer
  EXPECT_EQ(t.getTime(), 258);

  HLAinteger64Interval i(5);
  expectOwn<CouldNotDecode>([&] { i.decode(dataOf(minusOne)); }, 3);
  // With the sign bit clear and all other bits set this is kMax, the largest value a decode can
  // accept.
  i.decode(dataOf({0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(i.getInterval(), kMax);

  HLAinteger64TimeFactory factory;
  expectOwn<CouldNotDecode>([&] { factory.decodeLogicalTime(minusOne.data(), 8); }, 3);
  expectOwn<CouldNotDecode>([&] { factory.decodeLogicalTimeInterval(dataOf(nine)); }, 3);
  EXPECT_EQ(factory.decodeLogicalTime(HLAinteger64Time(9).encode())->toString(), L"9");
  EXPECT_EQ(factory.decodeLogicalTimeInterval(nine.data(), 8)->toString(), L"258");
}

TEST(IntegerTime, OtherImplementationsAreRefused) {
  HLAinteger64Time t(1);
  HLAfloat64Time f(1.0);
  // A mixed comparison throws, also for equality, instead of answering false.
  expectOwn<InvalidLogicalTime>([&] { (void)(t < f); }, 15);
  expectOwn<InvalidLogicalTime>([&] { (void)(t == f); }, 15);
  // Assigning through the base reference still ends in the integer type's own check of the source.
  expectOwn<InvalidLogicalTime>([&] { static_cast<LogicalTime&>(t) = f; }, 15);
  expectOwn<InvalidLogicalTimeInterval>([&] { t += HLAfloat64Interval(1.0); }, 15);
  expectOwn<InvalidLogicalTimeInterval>([&] { t -= HLAfloat64Interval(1.0); }, 15);
  HLAinteger64Interval i(1);
  expectOwn<InvalidLogicalTimeInterval>([&] { (void)(i >= HLAfloat64Interval(1.0)); }, 15);
  expectOwn<InvalidLogicalTimeInterval>([&] { i += HLAfloat64Interval(1.0); }, 15);
  expectOwn<InvalidLogicalTimeInterval>([&] { static_cast<LogicalTimeInterval&>(i) = HLAfloat64Interval(); }, 15);
  // Construction from another implementation gives 0 without an exception.
  EXPECT_TRUE(HLAinteger64Time(static_cast<const LogicalTime&>(HLAfloat64Time(5.0))).isInitial());
  EXPECT_TRUE(HLAinteger64Interval(static_cast<const LogicalTimeInterval&>(HLAfloat64Interval(5.0))).isZero());
  // The same constructor keeps the value when the source is an integer time.
  EXPECT_EQ(HLAinteger64Time(static_cast<const LogicalTime&>(HLAinteger64Time(6))).getTime(), 6);
}

TEST(IntegerTime, ComparisonsAssignmentAndText) {
  HLAinteger64Time a(3), b(8);
  EXPECT_TRUE(a < b);
  EXPECT_TRUE(b > a);
  EXPECT_TRUE(a <= a);
  EXPECT_TRUE(a >= a);
  EXPECT_TRUE(a == a);
  EXPECT_FALSE(a == b);
  LogicalTime& base = a;
  base = b;
  EXPECT_EQ(a.getTime(), 8);
  // A second reference to a makes the next assignment a self-assignment, which must keep the
  // value.
  LogicalTime& same = a;
  base = same;
  EXPECT_EQ(a.getTime(), 8);
  b.setTime(1);
  EXPECT_EQ(a.getTime(), 8);  // own records

  HLAinteger64Time final;
  final.setFinal();
  EXPECT_EQ(final.toString(), L"9223372036854775807");
  EXPECT_EQ(HLAinteger64Time().toString(), L"0");
  std::wostringstream s;
  // The width applies to the whole number, so the text has to reach the stream as one field: 12 is
  // padded to four characters.
  s.width(4);
  s << HLAinteger64Interval(12);
  EXPECT_EQ(s.str(), L"  12");
  EXPECT_EQ(final.implementationName(), L"HLAinteger64Time");
  // An interval reports the name of its time implementation, not one of its own.
  EXPECT_EQ(HLAinteger64Interval().implementationName(), L"HLAinteger64Time");

  HLAinteger64Interval eps;
  eps.setEpsilon();
  EXPECT_TRUE(eps.isEpsilon());
  EXPECT_EQ(eps.getInterval(), 1);
}

TEST(IntegerTime, FactoryMakesTheFixedValues) {
  HLAinteger64TimeFactory f;
  EXPECT_EQ(f.getName(), L"HLAinteger64Time");
  EXPECT_TRUE(f.makeInitial()->isInitial());
  EXPECT_TRUE(f.makeFinal()->isFinal());
  EXPECT_TRUE(f.makeZero()->isZero());
  EXPECT_TRUE(f.makeEpsilon()->isEpsilon());
}
