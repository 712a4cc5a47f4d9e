// The standard float logical time "HLAfloat64Time" of the 2010 interface over the shared
// float time value (values, epsilon steps and encoding are told there).
#include <RTI/time/HLAfloat64Interval.h>
#include <RTI/time/HLAfloat64Time.h>
#include <RTI/time/HLAfloat64TimeFactory.h>

#include <cstdint>
#include <limits>
#include <sstream>

#include "hla/api/flavour.h"
#include "hla/types/ExceptionMessages.h"
#include "hla/types/TimeNames.h"
#include "hla/types/FloatTimeValue.h"
#include "hla/types/ieee754double.h"

namespace ZORV_API_NS {

// Holds the state behind a public time: the value and its epsilon, with all arithmetic inherited.
// Each constructor below allocates one and the destructor deletes it, so the methods use _impl
// without a null check. Data from callers enters through setTime, which keeps the stored value
// finite and not negative.
class HLAfloat64TimeImpl : public zorv::FloatTimeValue {};
// Holds an interval's value alone. It has no epsilon, so interval arithmetic follows plain double
// rounding and lacks the minimum step that times have.
class HLAfloat64IntervalImpl : public zorv::FloatIntervalValue {};

}  // namespace ZORV_API_NS

namespace {

using zorv::decodeExact;
using zorv::decodeValue;
using zorv::encodeValue;
using zorv::isZeroBits;
using zorv::kEpsilonValue;
using zorv::valueText;

// Casting the address instead of the reference yields null for a foreign time type, which becomes
// InvalidLogicalTime instead of std::bad_cast. The result refers to the caller's object, not to a
// copy.
const hlaapi::HLAfloat64Time& sameTime(hlaapi::LogicalTime const& value) {
  auto* t = dynamic_cast<const hlaapi::HLAfloat64Time*>(&value);
  if (t == nullptr) zorv::throwOwn<hlaapi::InvalidLogicalTime>(zorv::EXC_INCOMPATIBLE_TIME);
  return *t;
}

const hlaapi::HLAfloat64Interval& sameInterval(hlaapi::LogicalTimeInterval const& value) {
  auto* i = dynamic_cast<const hlaapi::HLAfloat64Interval*>(&value);
  if (i == nullptr)
    zorv::throwOwn<hlaapi::InvalidLogicalTimeInterval>(zorv::EXC_INCOMPATIBLE_TIME);
  return *i;
}

}  // namespace

// ---- HLAfloat64Time ---------------------------------------------------------------------

hlaapi::HLAfloat64Time::HLAfloat64Time() : _impl(new HLAfloat64TimeImpl()) {}

// Out-of-range input is normalised, not refused: -3.0 becomes 0.0, and infinity or a NaN becomes
// the largest finite double.
hlaapi::HLAfloat64Time::HLAfloat64Time(double const& value) : _impl(new HLAfloat64TimeImpl()) {
  _impl->setTime(value);
}

// A time of another type does not throw here, unlike in assignment; the new object then stays at
// the initial time.
hlaapi::HLAfloat64Time::HLAfloat64Time(LogicalTime const& value) : _impl(new HLAfloat64TimeImpl()) {
  if (auto* t = dynamic_cast<const HLAfloat64Time*>(&value)) *_impl = *t->_impl;
}

// Gives the copy its own state, so the two times never share or double-delete an _impl.
hlaapi::HLAfloat64Time::HLAfloat64Time(HLAfloat64Time const& value)
    : LogicalTime(), _impl(new HLAfloat64TimeImpl(*value._impl)) {}

hlaapi::HLAfloat64Time::~HLAfloat64Time() noexcept { delete _impl; }

void hlaapi::HLAfloat64Time::setInitial() { _impl->setInitial(); }
bool hlaapi::HLAfloat64Time::isInitial() const { return _impl->isInitial(); }
void hlaapi::HLAfloat64Time::setFinal() { _impl->setFinal(); }
bool hlaapi::HLAfloat64Time::isFinal() const { return _impl->isFinal(); }

// The type check throws before anything is written, so a failed assignment leaves this time as it
// was.
hlaapi::LogicalTime& hlaapi::HLAfloat64Time::operator=(LogicalTime const& value) {
  if (this == &value) return *this;
  *_impl = *sameTime(value)._impl;
  return *this;
}

// Value and epsilon must be copied as a pair. updateValue recomputes epsilon only when the
// exponent changes, so a mismatched epsilon would survive later steps.
hlaapi::HLAfloat64Time& hlaapi::HLAfloat64Time::operator=(HLAfloat64Time const& value) {
  if (this != &value) *_impl = *value._impl;
  return *this;
}

// Adding 1e-20 to 1.0 gives 1.0 + 2^-52, one epsilon, where plain addition would round back to
// 1.0. A sum past the range stops at the final time. A zero interval returns before the final-time
// check, so it never throws.
hlaapi::LogicalTime& hlaapi::HLAfloat64Time::operator+=(LogicalTimeInterval const& addend) {
  _impl->add(sameInterval(addend).getInterval());
  return *this;
}

// Stops at the initial time: 5.0 minus 7.0 gives 0.0. Taking a non-zero interval from the initial
// time throws IllegalTimeArithmetic.
hlaapi::LogicalTime& hlaapi::HLAfloat64Time::operator-=(LogicalTimeInterval const& subtrahend) {
  _impl->subtract(sameInterval(subtrahend).getInterval());
  return *this;
}

// The five comparisons test the sign of one compare result, which looks at the values and ignores
// epsilon. A stored value is never a NaN, so exactly one of less, equal and greater holds.
bool hlaapi::HLAfloat64Time::operator>(LogicalTime const& value) const {
  return _impl->compare(*sameTime(value)._impl) > 0;
}
bool hlaapi::HLAfloat64Time::operator<(LogicalTime const& value) const {
  return _impl->compare(*sameTime(value)._impl) < 0;
}
bool hlaapi::HLAfloat64Time::operator==(LogicalTime const& value) const {
  return _impl->compare(*sameTime(value)._impl) == 0;
}
bool hlaapi::HLAfloat64Time::operator>=(LogicalTime const& value) const {
  return _impl->compare(*sameTime(value)._impl) >= 0;
}
bool hlaapi::HLAfloat64Time::operator<=(LogicalTime const& value) const {
  return _impl->compare(*sameTime(value)._impl) <= 0;
}

// Only the value is encoded. Epsilon follows from it and is rebuilt by setTime on decoding.
hlaapi::VariableLengthData hlaapi::HLAfloat64Time::encode() const {
  return encodeValue(_impl->value);
}
// Returns the 8 bytes written; a null or shorter buffer throws CouldNotEncode.
size_t hlaapi::HLAfloat64Time::encode(void* buffer, size_t bufferSize) const {
  return encodeValue(_impl->value, buffer, bufferSize);
}
size_t hlaapi::HLAfloat64Time::encodedLength() const { return 8; }
// The data must be exactly 8 bytes long. Decoding finishes before setTime runs, so a refused
// encoding leaves the time unchanged.
void hlaapi::HLAfloat64Time::decode(VariableLengthData const& encodedLogicalTime) {
  _impl->setTime(decodeExact(encodedLogicalTime));
}
// Accepts a longer buffer and reads its first 8 bytes. An encoded infinity or NaN passes the
// decoder and becomes the final time through setTime.
void hlaapi::HLAfloat64Time::decode(void* buffer, size_t bufferSize) {
  _impl->setTime(decodeValue(buffer, bufferSize));
}

// The stream's default precision is six significant digits, so 1234567.0 reads 1.23457e+06.
// Distinct times can share a text; use encode to keep the exact value.
std::wstring hlaapi::HLAfloat64Time::toString() const { return valueText(_impl->value); }
std::wstring hlaapi::HLAfloat64Time::implementationName() const { return HLAfloat64TimeName; }

double hlaapi::HLAfloat64Time::getTime() const { return _impl->value; }
// Normalises like the constructor, whereas the factory's makeLogicalTime refuses negative values.
void hlaapi::HLAfloat64Time::setTime(double value) { _impl->setTime(value); }
hlaapi::HLAfloat64Time::operator double() const { return _impl->value; }

// ---- HLAfloat64Interval -----------------------------------------------------------------

hlaapi::HLAfloat64Interval::HLAfloat64Interval() : _impl(new HLAfloat64IntervalImpl()) {}

// Clamps to the same range as a time: -2.0 becomes 0.0 and infinity the largest finite double.
hlaapi::HLAfloat64Interval::HLAfloat64Interval(double value) : _impl(new HLAfloat64IntervalImpl()) {
  _impl->setInterval(value);
}

// An interval of another type leaves the new one at zero instead of throwing.
hlaapi::HLAfloat64Interval::HLAfloat64Interval(LogicalTimeInterval const& value)
    : _impl(new HLAfloat64IntervalImpl()) {
  if (auto* i = dynamic_cast<const HLAfloat64Interval*>(&value)) *_impl = *i->_impl;
}

hlaapi::HLAfloat64Interval::HLAfloat64Interval(HLAfloat64Interval const& value)
    : LogicalTimeInterval(), _impl(new HLAfloat64IntervalImpl(*value._impl)) {}

hlaapi::HLAfloat64Interval::~HLAfloat64Interval() noexcept { delete _impl; }

void hlaapi::HLAfloat64Interval::setZero() { _impl->value = 0.0; }
bool hlaapi::HLAfloat64Interval::isZero() const { return isZeroBits(_impl->value); }
// Stores the smallest positive double, 2^-1074. It is not larger than any time's epsilon, so
// adding it to a time that is not final moves that time by its own epsilon.
void hlaapi::HLAfloat64Interval::setEpsilon() { _impl->value = kEpsilonValue; }
bool hlaapi::HLAfloat64Interval::isEpsilon() const {
  return zorv::_ieee754double(_impl->value).bits == zorv::kFloatEpsilonBits;
}

hlaapi::LogicalTimeInterval& hlaapi::HLAfloat64Interval::operator=(
    LogicalTimeInterval const& value) {
  if (this == &value) return *this;
  *_impl = *sameInterval(value)._impl;
  return *this;
}

hlaapi::HLAfloat64Interval& hlaapi::HLAfloat64Interval::operator=(HLAfloat64Interval const& value) {
  if (this != &value) *_impl = *value._impl;
  return *this;
}

hlaapi::LogicalTimeInterval& hlaapi::HLAfloat64Interval::operator+=(
    LogicalTimeInterval const& addend) {
  // The value is passed as a copy, so adding an interval to itself works. There is no minimum
  // step: 1.0 plus 1e-20 stays 1.0. Sums past the range stop at the largest finite double.
  _impl->add(sameInterval(addend)._impl->value);
  return *this;
}

hlaapi::LogicalTimeInterval& hlaapi::HLAfloat64Interval::operator-=(
    LogicalTimeInterval const& subtrahend) {
  // Stops at zero: 2.0 minus 3.0 gives 0.0. Taking a non-zero amount from a zero interval throws,
  // while taking zero changes nothing.
  _impl->subtract(sameInterval(subtrahend)._impl->value);
  return *this;
}

bool hlaapi::HLAfloat64Interval::operator>(LogicalTimeInterval const& value) const {
  return _impl->compare(*sameInterval(value)._impl) > 0;
}
bool hlaapi::HLAfloat64Interval::operator<(LogicalTimeInterval const& value) const {
  return _impl->compare(*sameInterval(value)._impl) < 0;
}
bool hlaapi::HLAfloat64Interval::operator==(LogicalTimeInterval const& value) const {
  return _impl->compare(*sameInterval(value)._impl) == 0;
}
bool hlaapi::HLAfloat64Interval::operator>=(LogicalTimeInterval const& value) const {
  return _impl->compare(*sameInterval(value)._impl) >= 0;
}
bool hlaapi::HLAfloat64Interval::operator<=(LogicalTimeInterval const& value) const {
  return _impl->compare(*sameInterval(value)._impl) <= 0;
}

void hlaapi::HLAfloat64Interval::setToDifference(LogicalTime const& minuend,
                                                 LogicalTime const& subtrahend) {
  // Both operands are checked for type before the subtraction, and a minuend below the subtrahend
  // throws before the store. 5.0 and 2.0 give 3.0; a failure keeps the old interval.
  const HLAfloat64Time& m = sameTime(minuend);
  const HLAfloat64Time& s = sameTime(subtrahend);
  _impl->setToDifference(m.getTime(), s.getTime());
}

hlaapi::VariableLengthData hlaapi::HLAfloat64Interval::encode() const {
  return encodeValue(_impl->value);
}
size_t hlaapi::HLAfloat64Interval::encode(void* buffer, size_t bufferSize) const {
  return encodeValue(_impl->value, buffer, bufferSize);
}
size_t hlaapi::HLAfloat64Interval::encodedLength() const { return 8; }
void hlaapi::HLAfloat64Interval::decode(VariableLengthData const& encodedValue) {
  // setInterval turns an encoded -0.0 into +0.0, which isZero needs because it compares bits.
  _impl->setInterval(decodeExact(encodedValue));
}
void hlaapi::HLAfloat64Interval::decode(void* buffer, size_t bufferSize) {
  _impl->setInterval(decodeValue(buffer, bufferSize));
}

std::wstring hlaapi::HLAfloat64Interval::toString() const { return valueText(_impl->value); }
std::wstring hlaapi::HLAfloat64Interval::implementationName() const { return HLAfloat64TimeName; }

double hlaapi::HLAfloat64Interval::getInterval() const { return _impl->value; }
void hlaapi::HLAfloat64Interval::setInterval(double value) { _impl->setInterval(value); }
hlaapi::HLAfloat64Interval::operator double() const { return _impl->value; }

// ---- HLAfloat64TimeFactory --------------------------------------------------------------

hlaapi::HLAfloat64TimeFactory::HLAfloat64TimeFactory() {}
hlaapi::HLAfloat64TimeFactory::~HLAfloat64TimeFactory() noexcept {}

std::unique_ptr<hlaapi::LogicalTime> hlaapi::HLAfloat64TimeFactory::makeInitial() {
  return std::unique_ptr<LogicalTime>(new HLAfloat64Time());
}
std::unique_ptr<hlaapi::LogicalTime> hlaapi::HLAfloat64TimeFactory::makeFinal() {
  // Held by its concrete type; the return moves ownership into a pointer to the base interface.
  std::unique_ptr<HLAfloat64Time> t(new HLAfloat64Time());
  t->setFinal();
  return t;
}
std::unique_ptr<hlaapi::LogicalTimeInterval> hlaapi::HLAfloat64TimeFactory::makeZero() {
  return std::unique_ptr<LogicalTimeInterval>(new HLAfloat64Interval());
}
std::unique_ptr<hlaapi::LogicalTimeInterval> hlaapi::HLAfloat64TimeFactory::makeEpsilon() {
  std::unique_ptr<HLAfloat64Interval> i(new HLAfloat64Interval());
  i->setEpsilon();
  return i;
}

std::unique_ptr<hlaapi::LogicalTime> hlaapi::HLAfloat64TimeFactory::decodeLogicalTime(
    VariableLengthData const& encodedLogicalTime) {
  // The unique_ptr owns the object before decoding starts, so it is freed if decode throws.
  std::unique_ptr<HLAfloat64Time> t(new HLAfloat64Time());
  t->decode(encodedLogicalTime);
  return t;
}
std::unique_ptr<hlaapi::LogicalTime> hlaapi::HLAfloat64TimeFactory::decodeLogicalTime(
    void* buffer, size_t bufferSize) {
  std::unique_ptr<HLAfloat64Time> t(new HLAfloat64Time());
  t->decode(buffer, bufferSize);
  return t;
}
std::unique_ptr<hlaapi::LogicalTimeInterval>
hlaapi::HLAfloat64TimeFactory::decodeLogicalTimeInterval(VariableLengthData const& encodedValue) {
  std::unique_ptr<HLAfloat64Interval> i(new HLAfloat64Interval());
  i->decode(encodedValue);
  return i;
}
std::unique_ptr<hlaapi::LogicalTimeInterval>
hlaapi::HLAfloat64TimeFactory::decodeLogicalTimeInterval(void* buffer, size_t bufferSize) {
  std::unique_ptr<HLAfloat64Interval> i(new HLAfloat64Interval());
  i->decode(buffer, bufferSize);
  return i;
}

// The factory, its times and its intervals report the same name.
std::wstring hlaapi::HLAfloat64TimeFactory::getName() const { return HLAfloat64TimeName; }

std::unique_ptr<hlaapi::HLAfloat64Time> hlaapi::HLAfloat64TimeFactory::makeLogicalTime(
    double value) {
  // Only values below zero are refused. -0.0 and NaNs compare false here and are normalised by the
  // constructor, to 0.0 and the final value.
  if (value < 0.0) zorv::throwOwn<InternalError>(zorv::EXC_NEGATIVE_VALUE);
  return std::unique_ptr<HLAfloat64Time>(new HLAfloat64Time(value));
}
std::unique_ptr<hlaapi::HLAfloat64Interval>
hlaapi::HLAfloat64TimeFactory::makeLogicalTimeInterval(double value) {
  if (value < 0.0) zorv::throwOwn<InternalError>(zorv::EXC_NEGATIVE_VALUE);
  return std::unique_ptr<HLAfloat64Interval>(new HLAfloat64Interval(value));
}
