// The standard float logical time "HLAfloat64Time": values from +0.0 to the largest finite
// double. A time keeps its own epsilon (one unit in the last place of its value), and an
// advance or retreat by an interval not larger than that moves it by exactly that epsilon,
// so a non-zero step always changes a time that is not at the end of the range.
#include <RTI/time/HLAfloat64Interval.h>
#include <RTI/time/HLAfloat64Time.h>
#include <RTI/time/HLAfloat64TimeFactory.h>

#include <cstdint>
#include <limits>
#include <sstream>

#include "hla/api/flavour.h"
#include "hla/types/ExceptionMessages.h"
#include "hla/types/TimeNames.h"
#include "hla/types/ieee754double.h"

namespace {

// Constant-initialised: times may be built by other libraries' static initialisers.
constexpr double kFinalValue = std::numeric_limits<double>::max();         // 0x7FEFFFFFFFFFFFFF
constexpr double kEpsilonValue = std::numeric_limits<double>::denorm_min();  // 0x0000000000000001

// Where a double falls when normalised: at or below zero (-0.0 and negatives), at or above
// the final value (the largest finite double, infinities, NaNs of either sign), or inside.
enum class Fold { Zero, Final, Inside };

Fold fold(double v) {
  if (v <= 0.0) return Fold::Zero;
  if (zorv::_ieee754double(v).bits > zorv::kFloatFinalBits - 1) return Fold::Final;
  return Fold::Inside;
}

inline bool isZeroBits(double v) { return zorv::_ieee754double(v).bits == 0; }

}  // namespace

namespace ZORV_API_NS {

class HLAfloat64TimeImpl {
 public:
  HLAfloat64TimeImpl() { setInitial(); }

  void setInitial() {
    value = 0.0;
    epsilon = kEpsilonValue;
  }
  void setFinal() {
    value = kFinalValue;
    calcEpsilon();
  }
  void setTime(double v) {
    switch (fold(v)) {
      case Fold::Zero: setInitial(); break;
      case Fold::Final: setFinal(); break;
      case Fold::Inside: updateValue(v); break;
    }
  }
  // The spacing depends on the exponent alone, so epsilon is recomputed only when it changes.
  void updateValue(zorv::_ieee754double v) {
    bool sameExponent = v.exponent() == zorv::_ieee754double(value).exponent();
    value = v.value();
    if (!sameExponent) calcEpsilon();
  }
  // 2^(max(E,1) - 1075) for the biased exponent E, built from the bit pattern.
  void calcEpsilon() {
    unsigned e = zorv::_ieee754double(value).exponent();
    std::uint64_t bits;
    if (e == 0)
      bits = 1;
    else if (e <= 52)
      bits = std::uint64_t(1) << (e - 1);
    else
      bits = std::uint64_t(e - 52) << 52;
    epsilon = zorv::_ieee754double::fromBits(bits).value();
  }
  void addEpsilon() { updateValue(value + epsilon); }
  void subtractEpsilon() { updateValue(value - epsilon); }

  bool isInitial() const { return isZeroBits(value); }
  bool isFinal() const { return zorv::_ieee754double(value).bits == zorv::kFloatFinalBits; }

  void add(double d) {
    if (isZeroBits(d)) return;
    if (isFinal()) zorv::throwOwn<hlaapi::IllegalTimeArithmetic>(zorv::EXC_FINAL_TIME);
    if (d <= epsilon)
      addEpsilon();
    else if (d < kFinalValue - value)
      updateValue(value + d);
    else
      setFinal();
  }
  void subtract(double d) {
    if (isZeroBits(d)) return;
    if (isInitial()) zorv::throwOwn<hlaapi::IllegalTimeArithmetic>(zorv::EXC_INITIAL_TIME);
    if (d <= epsilon)
      subtractEpsilon();
    else if (value > d)
      updateValue(value - d);
    else
      setInitial();
  }
  int compare(const HLAfloat64TimeImpl& other) const {
    if (this == &other) return 0;
    return value > other.value ? 1 : value < other.value ? -1 : 0;
  }

  double value;
  double epsilon;
};

class HLAfloat64IntervalImpl {
 public:
  void setInterval(double v) {
    switch (fold(v)) {
      case Fold::Zero: value = 0.0; break;
      case Fold::Final: value = kFinalValue; break;
      case Fold::Inside: value = v; break;
    }
  }
  bool isFinal() const { return zorv::_ieee754double(value).bits == zorv::kFloatFinalBits; }

  void add(double d) {
    if (isZeroBits(d)) return;
    if (isFinal()) zorv::throwOwn<hlaapi::IllegalTimeArithmetic>(zorv::EXC_FINAL_TIME);
    value = d < kFinalValue - value ? value + d : kFinalValue;
  }
  void subtract(double d) {
    if (isZeroBits(d)) return;
    if (isZeroBits(value)) zorv::throwOwn<hlaapi::IllegalTimeArithmetic>(zorv::EXC_INITIAL_TIME);
    value = value > d ? value - d : 0.0;
  }
  // Stored as computed: equal times give +0.0, final minus initial the final value.
  void setToDifference(double minuend, double subtrahend) {
    if (minuend < subtrahend)
      zorv::throwOwn<hlaapi::IllegalTimeArithmetic>(zorv::EXC_NEGATIVE_VALUE);
    value = minuend - subtrahend;
  }
  int compare(const HLAfloat64IntervalImpl& other) const {
    if (this == &other) return 0;
    return value > other.value ? 1 : value < other.value ? -1 : 0;
  }

  double value = 0.0;
};

}  // namespace ZORV_API_NS

namespace {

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

std::size_t encodeValue(double value, void* buffer, std::size_t bufferSize) {
  if (buffer == nullptr || bufferSize < 8)
    zorv::throwOwn<hlaapi::CouldNotEncode>(zorv::EXC_BUFFER_TOO_SMALL);
  zorv::putBigEndian64(static_cast<unsigned char*>(buffer), zorv::_ieee754double(value).bits);
  return 8;
}

hlaapi::VariableLengthData encodeValue(double value) {
  unsigned char bytes[8];
  zorv::putBigEndian64(bytes, zorv::_ieee754double(value).bits);
  return hlaapi::VariableLengthData(bytes, sizeof bytes);
}

// The double of an 8-byte encoding read from at least `size` bytes; refuses short buffers and
// values below 0.0 (-0.0 and NaNs pass and are normalised by the caller).
double decodeValue(const void* buffer, std::size_t size) {
  if (buffer == nullptr || size < 8)
    zorv::throwOwn<hlaapi::CouldNotDecode>(zorv::EXC_INVALID_ENCODED_VALUE);
  double v = zorv::_ieee754double::fromBits(
                 zorv::getBigEndian64(static_cast<const unsigned char*>(buffer)))
                 .value();
  if (v < 0.0) zorv::throwOwn<hlaapi::CouldNotDecode>(zorv::EXC_INVALID_ENCODED_VALUE);
  return v;
}

double decodeExact(hlaapi::VariableLengthData const& data) {
  if (data.size() != 8) zorv::throwOwn<hlaapi::CouldNotDecode>(zorv::EXC_INVALID_ENCODED_VALUE);
  return decodeValue(data.data(), data.size());
}

std::wstring valueText(double value) {
  std::wostringstream s;
  s << value;
  return s.str();
}

}  // namespace

// ---- HLAfloat64Time ---------------------------------------------------------------------

hlaapi::HLAfloat64Time::HLAfloat64Time() : _impl(new HLAfloat64TimeImpl()) {}

hlaapi::HLAfloat64Time::HLAfloat64Time(double const& value) : _impl(new HLAfloat64TimeImpl()) {
  _impl->setTime(value);
}

hlaapi::HLAfloat64Time::HLAfloat64Time(LogicalTime const& value) : _impl(new HLAfloat64TimeImpl()) {
  if (auto* t = dynamic_cast<const HLAfloat64Time*>(&value)) *_impl = *t->_impl;
}

hlaapi::HLAfloat64Time::HLAfloat64Time(HLAfloat64Time const& value)
    : LogicalTime(), _impl(new HLAfloat64TimeImpl(*value._impl)) {}

hlaapi::HLAfloat64Time::~HLAfloat64Time() noexcept { delete _impl; }

void hlaapi::HLAfloat64Time::setInitial() { _impl->setInitial(); }
bool hlaapi::HLAfloat64Time::isInitial() const { return _impl->isInitial(); }
void hlaapi::HLAfloat64Time::setFinal() { _impl->setFinal(); }
bool hlaapi::HLAfloat64Time::isFinal() const { return _impl->isFinal(); }

hlaapi::LogicalTime& hlaapi::HLAfloat64Time::operator=(LogicalTime const& value) {
  if (this == &value) return *this;
  *_impl = *sameTime(value)._impl;
  return *this;
}

hlaapi::HLAfloat64Time& hlaapi::HLAfloat64Time::operator=(HLAfloat64Time const& value) {
  if (this != &value) *_impl = *value._impl;
  return *this;
}

hlaapi::LogicalTime& hlaapi::HLAfloat64Time::operator+=(LogicalTimeInterval const& addend) {
  _impl->add(sameInterval(addend).getInterval());
  return *this;
}

hlaapi::LogicalTime& hlaapi::HLAfloat64Time::operator-=(LogicalTimeInterval const& subtrahend) {
  _impl->subtract(sameInterval(subtrahend).getInterval());
  return *this;
}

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

hlaapi::VariableLengthData hlaapi::HLAfloat64Time::encode() const {
  return encodeValue(_impl->value);
}
size_t hlaapi::HLAfloat64Time::encode(void* buffer, size_t bufferSize) const {
  return encodeValue(_impl->value, buffer, bufferSize);
}
size_t hlaapi::HLAfloat64Time::encodedLength() const { return 8; }
void hlaapi::HLAfloat64Time::decode(VariableLengthData const& encodedLogicalTime) {
  _impl->setTime(decodeExact(encodedLogicalTime));
}
void hlaapi::HLAfloat64Time::decode(void* buffer, size_t bufferSize) {
  _impl->setTime(decodeValue(buffer, bufferSize));
}

std::wstring hlaapi::HLAfloat64Time::toString() const { return valueText(_impl->value); }
std::wstring hlaapi::HLAfloat64Time::implementationName() const { return HLAfloat64TimeName; }

double hlaapi::HLAfloat64Time::getTime() const { return _impl->value; }
void hlaapi::HLAfloat64Time::setTime(double value) { _impl->setTime(value); }
hlaapi::HLAfloat64Time::operator double() const { return _impl->value; }

// ---- HLAfloat64Interval -----------------------------------------------------------------

hlaapi::HLAfloat64Interval::HLAfloat64Interval() : _impl(new HLAfloat64IntervalImpl()) {}

hlaapi::HLAfloat64Interval::HLAfloat64Interval(double value) : _impl(new HLAfloat64IntervalImpl()) {
  _impl->setInterval(value);
}

hlaapi::HLAfloat64Interval::HLAfloat64Interval(LogicalTimeInterval const& value)
    : _impl(new HLAfloat64IntervalImpl()) {
  if (auto* i = dynamic_cast<const HLAfloat64Interval*>(&value)) *_impl = *i->_impl;
}

hlaapi::HLAfloat64Interval::HLAfloat64Interval(HLAfloat64Interval const& value)
    : LogicalTimeInterval(), _impl(new HLAfloat64IntervalImpl(*value._impl)) {}

hlaapi::HLAfloat64Interval::~HLAfloat64Interval() noexcept { delete _impl; }

void hlaapi::HLAfloat64Interval::setZero() { _impl->value = 0.0; }
bool hlaapi::HLAfloat64Interval::isZero() const { return isZeroBits(_impl->value); }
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
  _impl->add(sameInterval(addend)._impl->value);
  return *this;
}

hlaapi::LogicalTimeInterval& hlaapi::HLAfloat64Interval::operator-=(
    LogicalTimeInterval const& subtrahend) {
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

std::wstring hlaapi::HLAfloat64TimeFactory::getName() const { return HLAfloat64TimeName; }

std::unique_ptr<hlaapi::HLAfloat64Time> hlaapi::HLAfloat64TimeFactory::makeLogicalTime(
    double value) {
  if (value < 0.0) zorv::throwOwn<InternalError>(zorv::EXC_NEGATIVE_VALUE);
  return std::unique_ptr<HLAfloat64Time>(new HLAfloat64Time(value));
}
std::unique_ptr<hlaapi::HLAfloat64Interval>
hlaapi::HLAfloat64TimeFactory::makeLogicalTimeInterval(double value) {
  if (value < 0.0) zorv::throwOwn<InternalError>(zorv::EXC_NEGATIVE_VALUE);
  return std::unique_ptr<HLAfloat64Interval>(new HLAfloat64Interval(value));
}
