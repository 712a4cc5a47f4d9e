// zorvclock's float time against the 2010 interface's HLAfloat64Time in one process (hlalink
// and zorvlink with their time libraries): the same bytes in give the same bytes out, after
// decoding, stepping forward and back and taking differences.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "FloatSides.h"

using floatsides::Bytes;

namespace {

Bytes of(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  Bytes b(8);
  for (int i = 7; i >= 0; --i, bits >>= 8) b[i] = static_cast<unsigned char>(bits);
  return b;
}

Bytes raw(std::uint64_t bits) {
  Bytes b(8);
  for (int i = 7; i >= 0; --i, bits >>= 8) b[i] = static_cast<unsigned char>(bits);
  return b;
}

// The subnormal and finite limits, negative zero, infinity and a NaN with a payload; comparing
// bytes tells apart values that == on doubles would not.
const Bytes kTimes[] = {of(0.0),   of(1.0),   of(1.5),   of(0.1),  of(123456.789), of(1e300),
                        raw(1),    raw(0x000FFFFFFFFFFFFFull),   raw(0x0010000000000000ull),
                        raw(0x7FEFFFFFFFFFFFFEull),  raw(0x7FEFFFFFFFFFFFFFull),
                        raw(0x8000000000000000ull),  raw(0x7FF0000000000000ull), raw(0x7FF8000000000001ull)};
// 1e308 makes overflow reachable: three times it exceeds the largest finite double, about 1.8e308.
const Bytes kIntervals[] = {of(0.0), raw(1), of(0.25), of(1.0), of(3e-310), of(1e308)};

}  // namespace

// Only agreement between the two sides is checked; no expected result is written down.
TEST(FloatCross, SameBytesBothWays) {
  const floatsides::Side a = floatsides::side2010();
  const floatsides::Side b = floatsides::side2000();
  int compared = 0;
  for (const Bytes& t : kTimes) {
    EXPECT_EQ(a.roundTrip(t), b.roundTrip(t));
    for (const Bytes& i : kIntervals) {
      for (int n : {1, 3}) {
        // A side that throws leaves its Bytes empty, so two throws compare equal. The exception's
        // type is not compared.
        Bytes forward2010, forward2000;
        bool threw2010 = false, threw2000 = false;
        try { forward2010 = a.advance(t, i, n); } catch (...) { threw2010 = true; }
        try { forward2000 = b.advance(t, i, n); } catch (...) { threw2000 = true; }
        EXPECT_EQ(threw2010, threw2000);
        EXPECT_EQ(forward2010, forward2000);
        Bytes back2010, back2000;
        // Cleared so that a throw while advancing does not count as one while retreating.
        threw2010 = threw2000 = false;
        try { back2010 = a.retreat(t, i, n); } catch (...) { threw2010 = true; }
        try { back2000 = b.retreat(t, i, n); } catch (...) { threw2000 = true; }
        EXPECT_EQ(threw2010, threw2000);
        EXPECT_EQ(back2010, back2000);
        ++compared;
      }
    }
    // Takes every ordered pair, including a time with itself.
    for (const Bytes& u : kTimes) {
      Bytes d2010, d2000;
      bool threw2010 = false, threw2000 = false;
      try { d2010 = a.difference(t, u); } catch (...) { threw2010 = true; }
      try { d2000 = b.difference(t, u); } catch (...) { threw2000 = true; }
      EXPECT_EQ(threw2010, threw2000);
      EXPECT_EQ(d2010, d2000);
    }
  }
  // Fails if a table is emptied; differences are not counted.
  EXPECT_GT(compared, 0);
}
