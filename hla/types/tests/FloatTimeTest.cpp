// The float logical time: the epsilon step rule, normalisation, saturation and encoding.
#include <RTI/time/HLAfloat64Interval.h>
#include <RTI/time/HLAfloat64Time.h>
#include <RTI/time/HLAfloat64TimeFactory.h>
#include <RTI/time/HLAinteger64Interval.h>
#include <RTI/time/HLAinteger64Time.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "hla/types/tests/TimeTestSupport.h"

using namespace rti1516e;
using zorv::test::bytesOf;
using zorv::test::dataOf;
using zorv::test::expectOwn;

namespace {

// The final time is the largest finite double, so this constant is both an ordinary input and the
// saturation limit.
constexpr double kMaxD = std::numeric_limits<double>::max();
constexpr double kDenorm = std::numeric_limits<double>::denorm_min();
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Needed where == is too weak: -0.0 == 0.0 is true, although the two patterns differ in bit 63.
std::uint64_t bitsOf(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

// The encoding test pins this interval to bit pattern 1, the smallest subnormal. Added to a larger
// time by plain double arithmetic it would be lost to rounding.
HLAfloat64Interval epsilon() {
  HLAfloat64Interval e;
  e.setEpsilon();
  return e;
}

// Goes through the time's own +=, so the result includes the step rule and saturation, not just a
// double addition.
double plus(double t, double d) {
  HLAfloat64Time time(t);
  time += HLAfloat64Interval(d);
  return time.getTime();
}

}  // namespace

TEST(FloatTime, SmallStepsMoveByExactlyTheTimesEpsilon) {
  // A non-zero step smaller than the gap to the next double is raised to that gap: 1.0 plus 1e-20
  // would round back to 1.0, but gives 1.0 + 2^-52. Larger steps add normally. 1e308 + 1e308
  // exceeds the largest double and stops at the final time instead of becoming infinity.
  struct {
    double t, d, result;
  } cases[] = {
      {0.0, kDenorm, kDenorm},
      {1.0, kDenorm, 1.0000000000000002},
      {1.0, 1e-20, 1.0000000000000002},
      {1.0, 2.220446049250313e-16, 1.0000000000000002},  // equal to the epsilon: one step
      {1.0, 0.5, 1.5},
      {1e308, 1e308, kMaxD},  // saturates at the final time
      {kMaxD / 2, kMaxD / 2, kMaxD},
  };
  for (auto& c : cases) EXPECT_EQ(plus(c.t, c.d), c.result) << c.t << " + " << c.d;

  // The step size comes from the time before the move. At 2.0 it is 2^-51, so the step down lands
  // two doubles below 2.0, and two steps of 2^-52 are needed to climb back. A step down and a step
  // up are therefore not inverses across a power of two.
  HLAfloat64Time t(2.0);
  t -= epsilon();
  EXPECT_EQ(t.getTime(), 1.9999999999999996);
  // Its epsilon is now that of [1, 2): one more step goes up by 2^-52.
  t += epsilon();
  EXPECT_EQ(t.getTime(), 1.9999999999999998);
  t += epsilon();
  EXPECT_EQ(t.getTime(), 2.0);
  t += epsilon();  // epsilon of 2.0 is 4.440892098500626e-16
  EXPECT_EQ(t.getTime(), 2.0000000000000004);
}

TEST(FloatTime, EveryNonZeroStepChangesATimeInsideTheRange) {
  // Walk across binade and subnormal boundaries: each step up or down is strict.
  const double starts[] = {kDenorm, 2.2250738585072014e-308, 0.5, 1.0, 1e300, kMaxD / 4};
  for (double start : starts) {
    HLAfloat64Time t(start);
    for (int i = 0; i < 3; ++i) {
      double before = t.getTime();
      t += epsilon();
      EXPECT_GT(t.getTime(), before);
    }
    // Six steps down against three up carry the walk below its start. The loop must stop at the
    // initial time, because a further non-zero subtraction there throws.
    for (int i = 0; i < 6 && !t.isInitial(); ++i) {
      double before = t.getTime();
      // 1e-320 is about 2024 times the smallest subnormal. From 1.0 it is raised to a full step;
      // from a few subnormal units it overshoots zero and is clamped there, which still counts as
      // a strict decrease.
      t -= HLAfloat64Interval(1e-320);
      EXPECT_LT(t.getTime(), before);
      EXPECT_GE(t.getTime(), 0.0);
    }
  }
}

// The numbers given to expectOwn agree with the positions of the system's own texts: 1 buffer too
// small, 3 bad encoded value, 15 incompatible time implementation, 16 final time, 17 initial time,
// 18 negative value.
TEST(FloatTime, TheEndsOfTheRange) {
  HLAfloat64Time final;
  final.setFinal();
  // A zero step is allowed at either end; only a non-zero step outwards throws, and it leaves the
  // time unchanged.
  final += HLAfloat64Interval(0.0);
  EXPECT_TRUE(final.isFinal());
  expectOwn<IllegalTimeArithmetic>([&] { final += epsilon(); }, 16);
  expectOwn<IllegalTimeArithmetic>([&] { final += HLAfloat64Interval(1.0); }, 16);
  EXPECT_TRUE(final.isFinal());

  HLAfloat64Time initial;
  initial -= HLAfloat64Interval(0.0);
  EXPECT_TRUE(initial.isInitial());
  expectOwn<IllegalTimeArithmetic>([&] { initial -= epsilon(); }, 17);

  // Overshooting from inside the range is no error: 2.0 - 3.0 is clamped to the initial time. Only
  // a time already at the end refuses.
  HLAfloat64Time two(2.0);
  two -= HLAfloat64Interval(3.0);
  EXPECT_TRUE(two.isInitial());
  HLAfloat64Time three(3.0);
  three -= HLAfloat64Interval(1.0);
  EXPECT_EQ(three.getTime(), 2.0);
}

TEST(FloatTime, NormalisationFoldsMinusZeroNegativesInfinitiesAndNaNs) {
  // Zero of either sign and everything below it become initial; infinity and NaN become final,
  // whatever the NaN's sign. The last row shows that the double just under the maximum is not yet
  // final.
  struct {
    double in;
    bool initial, final;
  } cases[] = {{-0.0, true, false}, {-5.0, true, false}, {-kInf, true, false},
               {kInf, false, true}, {kNaN, false, true}, {-kNaN, false, true},
               {kMaxD, false, true}, {std::nextafter(kMaxD, 0.0), false, false}};
  for (auto& c : cases) {
    // Starts from 7.0, neither initial nor final, so a setTime that changed nothing would fail the
    // first row.
    HLAfloat64Time t(7.0);
    t.setTime(c.in);
    EXPECT_EQ(t.isInitial(), c.initial) << c.in;
    EXPECT_EQ(t.isFinal(), c.final) << c.in;
    EXPECT_EQ(HLAfloat64Time(c.in).isFinal(), c.final) << c.in;
    HLAfloat64Interval i(c.in);
    EXPECT_EQ(i.isZero(), c.initial) << c.in;
    // Compares patterns so that a stored infinity or NaN could not pass for the largest finite
    // double.
    EXPECT_EQ(bitsOf(i.getInterval()) == 0x7FEFFFFFFFFFFFFFull, c.final) << c.in;
  }
  EXPECT_EQ(bitsOf(HLAfloat64Time(-0.0).getTime()), 0u);  // +0.0, not -0.0
  // A final time built from infinity steps down like any final time.
  HLAfloat64Time fromInf(kInf);
  // Shows that the infinity was replaced on construction: had it been kept, subtracting any finite
  // step would leave it infinite.
  fromInf -= epsilon();
  EXPECT_EQ(fromInf.getTime(), std::nextafter(kMaxD, 0.0));
}

TEST(FloatTime, FactoryRefusesOnlyValuesBelowZero) {
  HLAfloat64TimeFactory f;
  // The factory is stricter than the constructor and setTime, which fold negatives to zero. -0.0
  // is not below zero and NaN compares false with everything, so both get past the refusal and are
  // normalised as usual.
  expectOwn<InternalError>([&] { f.makeLogicalTime(-5.0); }, 18);
  expectOwn<InternalError>([&] { f.makeLogicalTime(-kInf); }, 18);
  expectOwn<InternalError>([&] { f.makeLogicalTimeInterval(-1e-300); }, 18);
  EXPECT_TRUE(f.makeLogicalTime(-0.0)->isInitial());
  EXPECT_TRUE(f.makeLogicalTime(kNaN)->isFinal());
  EXPECT_EQ(f.makeLogicalTimeInterval(2.5)->getInterval(), 2.5);
  EXPECT_EQ(f.getName(), L"HLAfloat64Time");
  EXPECT_TRUE(f.makeInitial()->isInitial());
  EXPECT_TRUE(f.makeFinal()->isFinal());
  EXPECT_TRUE(f.makeZero()->isZero());
  EXPECT_TRUE(f.makeEpsilon()->isEpsilon());
}

TEST(FloatTime, IntervalArithmetic) {
  HLAfloat64Interval final(kMaxD);
  final += HLAfloat64Interval(0.0);
  EXPECT_EQ(final.getInterval(), kMaxD);
  expectOwn<IllegalTimeArithmetic>([&] { final += HLAfloat64Interval(1.0); }, 16);
  HLAfloat64Interval zero;
  zero -= HLAfloat64Interval(0.0);
  EXPECT_TRUE(zero.isZero());
  expectOwn<IllegalTimeArithmetic>([&] { zero -= HLAfloat64Interval(1.0); }, 17);
  HLAfloat64Interval one(1.0);
  // 1.0 plus the smallest subnormal rounds to 1.0 and stays there, unlike the same sum on a time.
  one += epsilon();  // intervals have no step rule
  EXPECT_EQ(one.getInterval(), 1.0);
  HLAfloat64Interval big(1e308);
  // Clamping is the same as for times: overflow stops at the maximum, and 2.0 - 3.0 below stops at
  // zero.
  big += HLAfloat64Interval(1e308);
  EXPECT_EQ(big.getInterval(), kMaxD);
  HLAfloat64Interval small(2.0);
  small -= HLAfloat64Interval(3.0);
  EXPECT_TRUE(small.isZero());
  HLAfloat64Interval mid(2.5);
  mid -= HLAfloat64Interval(1.0);
  EXPECT_EQ(mid.getInterval(), 1.5);
}

TEST(FloatTime, SetToDifference) {
  HLAfloat64Interval i;
  // The first argument is the minuend. A later second time would give a negative interval and is
  // refused with text 18.
  i.setToDifference(HLAfloat64Time(3.0), HLAfloat64Time(2.0));
  EXPECT_EQ(i.getInterval(), 1.0);
  i.setToDifference(HLAfloat64Time(2.0), HLAfloat64Time(2.0));
  EXPECT_TRUE(i.isZero());
  HLAfloat64Time final;
  final.setFinal();
  i.setToDifference(final, HLAfloat64Time());
  EXPECT_EQ(i.getInterval(), kMaxD);
  // A known value set before the two refused calls, so that the last check can show they did not
  // alter the interval.
  i.setInterval(4.0);
  expectOwn<IllegalTimeArithmetic>([&] { i.setToDifference(HLAfloat64Time(2.0), HLAfloat64Time(3.0)); }, 18);
  expectOwn<InvalidLogicalTime>([&] { i.setToDifference(HLAinteger64Time(3), HLAfloat64Time(2.0)); }, 15);
  EXPECT_EQ(i.getInterval(), 4.0);
}

// 1.5 is binary 1.1, so the biased exponent is 0x3FF and only the top mantissa bit is set:
// 0x3FF8000000000000, written highest byte first.
TEST(FloatTime, EncodesTheBitPatternBigEndian) {
  EXPECT_EQ(bytesOf(HLAfloat64Time(1.5).encode()),
            (std::vector<unsigned char>{0x3F, 0xF8, 0, 0, 0, 0, 0, 0}));
  HLAfloat64Time final;
  final.setFinal();
  EXPECT_EQ(bytesOf(final.encode()),
            (std::vector<unsigned char>{0x7F, 0xEF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(bytesOf(HLAfloat64Time().encode()), std::vector<unsigned char>(8, 0));
  EXPECT_EQ(bytesOf(epsilon().encode()), (std::vector<unsigned char>{0, 0, 0, 0, 0, 0, 0, 1}));
  unsigned char buffer[8] = {};
  expectOwn<CouldNotEncode>([&] { final.encode(buffer, 7); }, 1);
  expectOwn<CouldNotEncode>([&] { epsilon().encode(nullptr, 8); }, 1);
  // The final time would have put 0x7F here, so the zero shows that the refused call wrote
  // nothing.
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(HLAfloat64Interval(1.5).encode(buffer, 8), 8u);
  EXPECT_EQ(buffer[0], 0x3F);
}

TEST(FloatTime, DecodeRefusesNegativesAndBadLengths) {
  // Decoding normalises as setTime does for -0.0, infinity and NaN, but refuses values below zero
  // instead of folding them.
  HLAfloat64Time t(9.0);
  t.decode(dataOf({0x80, 0, 0, 0, 0, 0, 0, 0}));  // -0.0
  EXPECT_TRUE(t.isInitial());
  EXPECT_EQ(bitsOf(t.getTime()), 0u);
  t.decode(dataOf({0x7F, 0xF0, 0, 0, 0, 0, 0, 0}));  // +infinity
  EXPECT_TRUE(t.isFinal());
  t.decode(dataOf({0x7F, 0xF8, 0, 0, 0, 0, 0, 1}));  // NaN
  EXPECT_TRUE(t.isFinal());
  // Puts back an ordinary value, so the check after the refusals can tell that none of them
  // touched the time.
  t.setTime(9.0);
  expectOwn<CouldNotDecode>([&] { t.decode(dataOf({0xBF, 0xF0, 0, 0, 0, 0, 0, 0})); }, 3);  // -1.0
  expectOwn<CouldNotDecode>([&] { t.decode(dataOf({0xFF, 0xF0, 0, 0, 0, 0, 0, 0})); }, 3);  // -inf
  // As a VariableLengthData the input must be exactly eight bytes long: seven and nine are both
  // refused.
  expectOwn<CouldNotDecode>([&] { t.decode(dataOf({0x3F, 0xF8, 0, 0, 0, 0, 0})); }, 3);
  expectOwn<CouldNotDecode>([&] { t.decode(dataOf({0x3F, 0xF8, 0, 0, 0, 0, 0, 0, 0})); }, 3);
  std::vector<unsigned char> longer{0x3F, 0xF8, 0, 0, 0, 0, 0, 0, 0xEE};
  expectOwn<CouldNotDecode>([&] { t.decode(longer.data(), 7); }, 3);
  expectOwn<CouldNotDecode>([&] { t.decode(nullptr, 8); }, 3);
  EXPECT_EQ(t.getTime(), 9.0);
  // The pointer form only needs at least eight bytes and ignores the rest, here the trailing 0xEE.
  t.decode(longer.data(), longer.size());
  EXPECT_EQ(t.getTime(), 1.5);
  // The epsilon follows the decoded value: one step from 1.5 is 2^-52.
  t += epsilon();
  EXPECT_EQ(t.getTime(), 1.5000000000000002);

  HLAfloat64Interval i(3.0);
  expectOwn<CouldNotDecode>([&] { i.decode(dataOf({0xBF, 0xF0, 0, 0, 0, 0, 0, 0})); }, 3);
  EXPECT_EQ(i.getInterval(), 3.0);
  i.decode(dataOf({0x7F, 0xF0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(i.getInterval(), kMaxD);

  HLAfloat64TimeFactory f;
  expectOwn<CouldNotDecode>([&] { f.decodeLogicalTime(dataOf({1, 2, 3})); }, 3);
  expectOwn<CouldNotDecode>([&] { f.decodeLogicalTimeInterval(longer.data(), 4); }, 3);
  EXPECT_EQ(f.decodeLogicalTime(longer.data(), 8)->toString(), L"1.5");
  EXPECT_EQ(f.decodeLogicalTimeInterval(HLAfloat64Interval(0.25).encode())->toString(), L"0.25");
}

TEST(FloatTime, TextForms) {
  // The text carries six significant digits, so it cannot tell close times apart:
  // 1.0000000000000002 prints as 1. Use the encoded form where the exact value matters.
  struct {
    double v;
    const wchar_t* text;
  } cases[] = {{1.5, L"1.5"},          {1e6, L"1e+06"},  {123456789.0, L"1.23457e+08"},
               {kMaxD, L"1.79769e+308"}, {kDenorm, L"4.94066e-324"}, {1.0000000000000002, L"1"},
               {0.0, L"0"}};
  for (auto& c : cases) EXPECT_EQ(HLAfloat64Time(c.v).toString(), c.text);
  EXPECT_EQ(epsilon().toString(), L"4.94066e-324");
  std::wostringstream s;
  s << HLAfloat64Time(1.5);
  EXPECT_EQ(s.str(), L"1.5");
  // An interval reports the name of its time, not a name of its own.
  EXPECT_EQ(HLAfloat64Interval().implementationName(), L"HLAfloat64Time");
}

TEST(FloatTime, OtherImplementationsAreRefused) {
  HLAfloat64Time t(1.0);
  expectOwn<InvalidLogicalTime>([&] { (void)(t <= HLAinteger64Time(1)); }, 15);
  expectOwn<InvalidLogicalTime>([&] { (void)(t > HLAinteger64Time(1)); }, 15);
  // The cast selects the assignment that takes any LogicalTime, where the implementation can only
  // be checked at run time.
  expectOwn<InvalidLogicalTime>([&] { static_cast<LogicalTime&>(t) = HLAinteger64Time(2); }, 15);
  expectOwn<InvalidLogicalTimeInterval>([&] { t += HLAinteger64Interval(1); }, 15);
  HLAfloat64Interval i(1.0);
  expectOwn<InvalidLogicalTimeInterval>([&] { i -= HLAinteger64Interval(1); }, 15);
  expectOwn<InvalidLogicalTimeInterval>([&] { (void)(i == HLAinteger64Interval(1)); }, 15);
  // Construction from a foreign time does not throw, unlike assignment: the 4 is dropped and the
  // new time is initial.
  EXPECT_TRUE(HLAfloat64Time(static_cast<const LogicalTime&>(HLAinteger64Time(4))).isInitial());
  EXPECT_EQ(t.getTime(), 1.0);
}

TEST(FloatTime, CopiesAndAssignmentsCarryTheEpsilon) {
  HLAfloat64Time a(1e300);
  HLAfloat64Time b(a);
  HLAfloat64Time c;
  static_cast<LogicalTime&>(c) = a;
  HLAfloat64Time d(static_cast<const LogicalTime&>(a));
  // Each way of copying must bring the step size along with the value. With a step size left over
  // from zero, the addition would round back to 1e300.
  for (HLAfloat64Time* t : {&b, &c, &d}) {
    *t += epsilon();
    EXPECT_EQ(t->getTime(), std::nextafter(1e300, kInf));
  }
  // The copies were moved, the source was not, so they share no state.
  EXPECT_EQ(a.getTime(), 1e300);
  EXPECT_TRUE(a < b);
  EXPECT_TRUE(b == c);
  EXPECT_TRUE(a <= a && a >= a && !(a > a));
  EXPECT_EQ(static_cast<double>(a), 1e300);
}
