// The 2010 interface's HLAfloat64Time behind the plain functions of FloatSides.h.
#include <RTI/time/HLAfloat64Interval.h>
#include <RTI/time/HLAfloat64Time.h>
#include <RTI/time/HLAfloat64TimeFactory.h>

#include "FloatSides.h"

namespace floatsides {
namespace {

// Does the same four operations with the concrete 2010 classes, held by value instead of through
// factories and pointers. Bytes are decoded into local objects, the arithmetic runs on those, and
// the encoded result is copied out. The lambdas capture nothing, as the function pointers in Side
// require.
Bytes bytes(const rti1516e::VariableLengthData& v) {
  const unsigned char* p = static_cast<const unsigned char*>(v.data());
  // The copy is needed because v is usually the temporary from encode(), whose data ends with the
  // caller's statement.
  return Bytes(p, p + v.size());
}

rti1516e::HLAfloat64Time time(const Bytes& b) {
  rti1516e::HLAfloat64Time t;
  t.decode(const_cast<unsigned char*>(b.data()), b.size());
  return t;
}

rti1516e::HLAfloat64Interval interval(const Bytes& b) {
  rti1516e::HLAfloat64Interval i;
  i.decode(const_cast<unsigned char*>(b.data()), b.size());
  return i;
}

}  // namespace

Side side2010() {
  Side s;
  s.roundTrip = [](const Bytes& t) { return bytes(time(t).encode()); };
  s.advance = [](const Bytes& t, const Bytes& i, int n) {
    rti1516e::HLAfloat64Time value = time(t);
    rti1516e::HLAfloat64Interval step = interval(i);
    for (int k = 0; k < n; ++k) value += step;
    return bytes(value.encode());
  };
  s.retreat = [](const Bytes& t, const Bytes& i, int n) {
    rti1516e::HLAfloat64Time value = time(t);
    rti1516e::HLAfloat64Interval step = interval(i);
    for (int k = 0; k < n; ++k) value -= step;
    return bytes(value.encode());
  };
  s.difference = [](const Bytes& a, const Bytes& b) {
    rti1516e::HLAfloat64Interval d;
    // The order matters: a is the minuend, so the bytes of 1.5 and 1.0 give the interval 0.5.
    d.setToDifference(time(a), time(b));
    return bytes(d.encode());
  };
  return s;
}

}  // namespace floatsides
