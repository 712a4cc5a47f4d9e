// zorvclock's float time, reached as the 2000 federate library reaches it (the factory
// factory and the interface's virtual operations), behind the plain functions of FloatSides.h.
#include <RTI/LogicalTime.h>
#include <RTI/LogicalTimeFactory.h>
#include <RTI/LogicalTimeInterval.h>

#include <memory>

#include "FloatSides.h"

namespace floatsides {
namespace {

// Turns each request of the plain interface into work on the abstract time classes: the bytes are
// decoded into fresh objects from the named factory, the virtual operators do the arithmetic, and
// the result is encoded again. The four lambdas capture nothing, so they convert to the function
// pointers in Side and keep no state between calls. Exceptions from decoding or arithmetic pass
// through to the caller.
std::unique_ptr<rti1516::LogicalTimeFactory> factory() {
  return rti1516::LogicalTimeFactoryFactory::makeLogicalTimeFactory(L"HLAfloat64Time");
}

Bytes encoded(const rti1516::LogicalTime& t) {
  Bytes out(t.encodedLength());
  out.resize(t.encode(out.data(), out.size()));
  return out;
}

Bytes encoded(const rti1516::LogicalTimeInterval& i) {
  Bytes out(i.encodedLength());
  out.resize(i.encode(out.data(), out.size()));
  return out;
}

std::unique_ptr<rti1516::LogicalTime> time(const Bytes& b) {
  // The factory is a temporary that is gone after this statement, so the time must be able to
  // outlive it.
  std::unique_ptr<rti1516::LogicalTime> t = factory()->makeLogicalTime();
  t->decode(const_cast<unsigned char*>(b.data()), b.size());
  return t;
}

std::unique_ptr<rti1516::LogicalTimeInterval> interval(const Bytes& b) {
  std::unique_ptr<rti1516::LogicalTimeInterval> i = factory()->makeLogicalTimeInterval();
  i->decode(const_cast<unsigned char*>(b.data()), b.size());
  return i;
}

}  // namespace

Side side2000() {
  Side s;
  s.roundTrip = [](const Bytes& t) { return encoded(*time(t)); };
  s.advance = [](const Bytes& t, const Bytes& i, int n) {
    auto value = time(t);
    auto step = interval(i);
    // Adds step by step rather than n times the interval at once, so rounding happens at each
    // step; n of 0 returns the decoded time.
    for (int k = 0; k < n; ++k) *value += *step;
    return encoded(*value);
  };
  s.retreat = [](const Bytes& t, const Bytes& i, int n) {
    auto value = time(t);
    auto step = interval(i);
    for (int k = 0; k < n; ++k) *value -= *step;
    return encoded(*value);
  };
  s.difference = [](const Bytes& a, const Bytes& b) {
    auto d = factory()->makeLogicalTimeInterval();
    d->setToDifference(*time(a), *time(b));
    return encoded(*d);
  };
  return s;
}

}  // namespace floatsides
