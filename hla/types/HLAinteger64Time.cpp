// The standard integer logical time "HLAinteger64Time": times and intervals are whole numbers
// 0 .. 2^63-1; arithmetic saturates at both ends and nothing ever stores a negative value.
#include <RTI/time/HLAinteger64Interval.h>
#include <RTI/time/HLAinteger64Time.h>
#include <RTI/time/HLAinteger64TimeFactory.h>

#include <cstdint>
#include <limits>
#include <sstream>

#include "hla/api/flavour.h"
#include "hla/types/ExceptionMessages.h"
#include "hla/types/TimeNames.h"
#include "hla/types/ieee754double.h"

namespace ZORV_API_NS {

// Holds the whole number behind a public time. The class itself enforces no range: the public
// methods keep the value within 0 to 2^63-1 by clamping input, refusing negative encodings and
// saturating arithmetic. The overflow-free subtractions below depend on that range. Each public
// object owns one instance from construction to destruction, so _impl is used without a null
// check.
class HLAinteger64TimeImpl {
 public:
  // Stores v as given, so callers must pass a value that is already clamped.
  explicit HLAinteger64TimeImpl(long long v = 0) : value(v) {}
  long long value;
};

// Same layout as the time's state, but a separate type, so a time's state cannot be assigned to an
// interval by mistake.
class HLAinteger64IntervalImpl {
 public:
  explicit HLAinteger64IntervalImpl(long long v = 0) : value(v) {}
  long long value;
};

}  // namespace ZORV_API_NS

namespace {

// Also the largest value the type can hold, so input can never lie above the range and only
// negatives need clamping.
constexpr long long kFinal = std::numeric_limits<long long>::max();

// -5 becomes 0, while 0 and above pass unchanged.
inline long long clampNegative(long long v) { return v < 0 ? 0 : v; }

// Gate for every operation that takes a base-class time. The pointer cast gives null for a foreign
// type, which is reported as InvalidLogicalTime, not std::bad_cast.
const hlaapi::HLAinteger64Time& sameTime(hlaapi::LogicalTime const& value) {
  auto* t = dynamic_cast<const hlaapi::HLAinteger64Time*>(&value);
  if (t == nullptr) zorv::throwOwn<hlaapi::InvalidLogicalTime>(zorv::EXC_INCOMPATIBLE_TIME);
  return *t;
}

// The interval counterpart of sameTime, with its own exception type. Callers run it before they
// change anything.
const hlaapi::HLAinteger64Interval& sameInterval(hlaapi::LogicalTimeInterval const& value) {
  auto* i = dynamic_cast<const hlaapi::HLAinteger64Interval*>(&value);
  if (i == nullptr)
    zorv::throwOwn<hlaapi::InvalidLogicalTimeInterval>(zorv::EXC_INCOMPATIBLE_TIME);
  return *i;
}

std::size_t encodeValue(long long value, void* buffer, std::size_t bufferSize) {
  // Checked before the write, so a refused buffer is left untouched. A longer buffer is fine; only
  // 8 bytes are used.
  if (buffer == nullptr || bufferSize < 8)
    zorv::throwOwn<hlaapi::CouldNotEncode>(zorv::EXC_BUFFER_TOO_SMALL);
  // Most significant byte first: 258 is written as six zero bytes, then 01 and 02.
  zorv::putBigEndian64(static_cast<unsigned char*>(buffer), static_cast<std::uint64_t>(value));
  return 8;
}

hlaapi::VariableLengthData encodeValue(long long value) {
  unsigned char bytes[8];
  zorv::putBigEndian64(bytes, static_cast<std::uint64_t>(value));
  return hlaapi::VariableLengthData(bytes, sizeof bytes);
}

// The value of an 8-byte encoding read from at least `size` bytes; refuses short buffers and
// negative values.
long long decodeValue(const void* buffer, std::size_t size) {
  if (buffer == nullptr || size < 8)
    zorv::throwOwn<hlaapi::CouldNotDecode>(zorv::EXC_INVALID_ENCODED_VALUE);
  // The top bit becomes the sign, so eight FF bytes read as -1 and are refused by the next check.
  // This keeps negative values out of the decode methods, which store the result without clamping.
  long long v = static_cast<long long>(zorv::getBigEndian64(static_cast<const unsigned char*>(buffer)));
  if (v < 0) zorv::throwOwn<hlaapi::CouldNotDecode>(zorv::EXC_INVALID_ENCODED_VALUE);
  return v;
}

long long decodeExact(hlaapi::VariableLengthData const& data) {
  // Stricter than the buffer form: trailing bytes are refused here, while decodeValue ignores
  // them.
  if (data.size() != 8) zorv::throwOwn<hlaapi::CouldNotDecode>(zorv::EXC_INVALID_ENCODED_VALUE);
  return decodeValue(data.data(), data.size());
}

std::wstring valueText(long long value) {
  std::wostringstream s;
  // The cast changes no digits, because stored values are never negative. The stream takes the
  // global C++ locale, which may add digit grouping.
  s << static_cast<unsigned long long>(value);
  return s.str();
}

}  // namespace

// ---- HLAinteger64Time -------------------------------------------------------------------

hlaapi::HLAinteger64Time::HLAinteger64Time() : _impl(new HLAinteger64TimeImpl()) {}

// A negative argument silently becomes the initial time; makeLogicalTime in the factory throws
// instead.
hlaapi::HLAinteger64Time::HLAinteger64Time(Integer64 value)
    : _impl(new HLAinteger64TimeImpl(clampNegative(value))) {}

hlaapi::HLAinteger64Time::HLAinteger64Time(LogicalTime const& value)
    : _impl(new HLAinteger64TimeImpl()) {
  // A foreign time type leaves the value at 0 without an exception, unlike assignment.
  if (auto* t = dynamic_cast<const HLAinteger64Time*>(&value)) _impl->value = t->_impl->value;
}

// Allocates separate state, so changing the copy never affects the source.
hlaapi::HLAinteger64Time::HLAinteger64Time(HLAinteger64Time const& value)
    : LogicalTime(), _impl(new HLAinteger64TimeImpl(value._impl->value)) {}

hlaapi::HLAinteger64Time::~HLAinteger64Time() noexcept { delete _impl; }

void hlaapi::HLAinteger64Time::setInitial() { _impl->value = 0; }
bool hlaapi::HLAinteger64Time::isInitial() const { return _impl->value == 0; }
void hlaapi::HLAinteger64Time::setFinal() { _impl->value = kFinal; }
bool hlaapi::HLAinteger64Time::isFinal() const { return _impl->value == kFinal; }

// A foreign type throws before the store, so the old value survives a failed assignment.
hlaapi::LogicalTime& hlaapi::HLAinteger64Time::operator=(LogicalTime const& value) {
  if (this == &value) return *this;
  _impl->value = sameTime(value)._impl->value;
  return *this;
}

hlaapi::HLAinteger64Time& hlaapi::HLAinteger64Time::operator=(HLAinteger64Time const& value) {
  if (this != &value) _impl->value = value._impl->value;
  return *this;
}

hlaapi::LogicalTime& hlaapi::HLAinteger64Time::operator+=(LogicalTimeInterval const& addend) {
  long long v = sameInterval(addend).getInterval();
  long long& t = _impl->value;
  // Tested before the zero check, so even a zero interval throws at the final time. The float time
  // differs: there a zero interval is accepted.
  if (t == kFinal) zorv::throwOwn<IllegalTimeArithmetic>(zorv::EXC_FINAL_TIME);
  if (v == 0) return *this;
  // Compares with the room left instead of adding first, since signed overflow is undefined. With
  // t three below kFinal, v = 5 gives kFinal and v = 2 gives kFinal - 1.
  t = v >= kFinal - t ? kFinal : t + v;
  return *this;
}

hlaapi::LogicalTime& hlaapi::HLAinteger64Time::operator-=(LogicalTimeInterval const& subtrahend) {
  long long v = sameInterval(subtrahend).getInterval();
  long long& t = _impl->value;
  // As in addition, the limit is tested first: subtracting zero from the initial time throws too.
  if (t == 0) zorv::throwOwn<IllegalTimeArithmetic>(zorv::EXC_INITIAL_TIME);
  if (v == 0) return *this;
  // With t = 5, v = 2 gives 3, while v = 5 or v = 7 gives 0.
  t = v >= t ? 0 : t - v;
  return *this;
}

// This and the next four comparisons are exact integer comparisons, and each throws
// InvalidLogicalTime for a foreign type instead of returning false.
bool hlaapi::HLAinteger64Time::operator>(LogicalTime const& value) const {
  return _impl->value > sameTime(value)._impl->value;
}
bool hlaapi::HLAinteger64Time::operator<(LogicalTime const& value) const {
  return _impl->value < sameTime(value)._impl->value;
}
bool hlaapi::HLAinteger64Time::operator==(LogicalTime const& value) const {
  return _impl->value == sameTime(value)._impl->value;
}
bool hlaapi::HLAinteger64Time::operator>=(LogicalTime const& value) const {
  return _impl->value >= sameTime(value)._impl->value;
}
bool hlaapi::HLAinteger64Time::operator<=(LogicalTime const& value) const {
  return _impl->value <= sameTime(value)._impl->value;
}

hlaapi::VariableLengthData hlaapi::HLAinteger64Time::encode() const {
  return encodeValue(_impl->value);
}
size_t hlaapi::HLAinteger64Time::encode(void* buffer, size_t bufferSize) const {
  return encodeValue(_impl->value, buffer, bufferSize);
}
// Must agree with the 8 bytes that encodeValue writes and decodeValue reads, as callers may size
// their buffers by it.
size_t hlaapi::HLAinteger64Time::encodedLength() const { return 8; }
void hlaapi::HLAinteger64Time::decode(VariableLengthData const& encodedLogicalTime) {
  // The store happens only after decodeExact returns, so bad data leaves the time unchanged.
  _impl->value = decodeExact(encodedLogicalTime);
}
void hlaapi::HLAinteger64Time::decode(void* buffer, size_t bufferSize) {
  _impl->value = decodeValue(buffer, bufferSize);
}

std::wstring hlaapi::HLAinteger64Time::toString() const { return valueText(_impl->value); }
std::wstring hlaapi::HLAinteger64Time::implementationName() const { return HLAinteger64TimeName; }

hlaapi::Integer64 hlaapi::HLAinteger64Time::getTime() const { return _impl->value; }
// Clamps negatives to 0, which keeps the range that the arithmetic relies on.
void hlaapi::HLAinteger64Time::setTime(Integer64 value) { _impl->value = clampNegative(value); }
hlaapi::HLAinteger64Time::operator Integer64() const { return _impl->value; }

// ---- HLAinteger64Interval ---------------------------------------------------------------

hlaapi::HLAinteger64Interval::HLAinteger64Interval() : _impl(new HLAinteger64IntervalImpl()) {}

hlaapi::HLAinteger64Interval::HLAinteger64Interval(Integer64 value)
    : _impl(new HLAinteger64IntervalImpl(clampNegative(value))) {}

hlaapi::HLAinteger64Interval::HLAinteger64Interval(LogicalTimeInterval const& value)
    : _impl(new HLAinteger64IntervalImpl()) {
  // As with times, a foreign interval type yields 0 rather than an exception.
  if (auto* i = dynamic_cast<const HLAinteger64Interval*>(&value)) _impl->value = i->_impl->value;
}

hlaapi::HLAinteger64Interval::HLAinteger64Interval(HLAinteger64Interval const& value)
    : LogicalTimeInterval(), _impl(new HLAinteger64IntervalImpl(value._impl->value)) {}

hlaapi::HLAinteger64Interval::~HLAinteger64Interval() noexcept { delete _impl; }

void hlaapi::HLAinteger64Interval::setZero() { _impl->value = 0; }
bool hlaapi::HLAinteger64Interval::isZero() const { return _impl->value == 0; }
// Whole-number times are at least 1 apart, so 1 is the smallest step that changes a time.
void hlaapi::HLAinteger64Interval::setEpsilon() { _impl->value = 1; }
bool hlaapi::HLAinteger64Interval::isEpsilon() const { return _impl->value == 1; }

hlaapi::LogicalTimeInterval& hlaapi::HLAinteger64Interval::operator=(
    LogicalTimeInterval const& value) {
  if (this == &value) return *this;
  _impl->value = sameInterval(value)._impl->value;
  return *this;
}

hlaapi::HLAinteger64Interval& hlaapi::HLAinteger64Interval::operator=(
    HLAinteger64Interval const& value) {
  if (this != &value) _impl->value = value._impl->value;
  return *this;
}

hlaapi::LogicalTimeInterval& hlaapi::HLAinteger64Interval::operator+=(
    LogicalTimeInterval const& addend) {
  // b is a copy and a is a reference. When an interval is added to itself, b still holds the old
  // value: 10 becomes 20.
  long long b = sameInterval(addend)._impl->value;
  long long& a = _impl->value;
  // A final interval refuses any addend, zero included.
  if (a == kFinal) zorv::throwOwn<IllegalTimeArithmetic>(zorv::EXC_FINAL_TIME);
  if (b == 0) return *this;
  // The room left cannot overflow because a lies between 0 and kFinal. A sum that exactly reaches
  // kFinal takes the saturating branch, with the same result.
  a = b >= kFinal - a ? kFinal : a + b;
  return *this;
}

hlaapi::LogicalTimeInterval& hlaapi::HLAinteger64Interval::operator-=(
    LogicalTimeInterval const& subtrahend) {
  long long b = sameInterval(subtrahend)._impl->value;
  long long& a = _impl->value;
  // A zero interval refuses any subtrahend, zero included.
  if (a == 0) zorv::throwOwn<IllegalTimeArithmetic>(zorv::EXC_INITIAL_TIME);
  if (b == 0) return *this;
  // 10 minus 4 gives 6; 10 minus 10 or minus 15 gives 0.
  a = b < a ? a - b : 0;
  return *this;
}

bool hlaapi::HLAinteger64Interval::operator>(LogicalTimeInterval const& value) const {
  return _impl->value > sameInterval(value)._impl->value;
}
bool hlaapi::HLAinteger64Interval::operator<(LogicalTimeInterval const& value) const {
  return _impl->value < sameInterval(value)._impl->value;
}
bool hlaapi::HLAinteger64Interval::operator==(LogicalTimeInterval const& value) const {
  return _impl->value == sameInterval(value)._impl->value;
}
bool hlaapi::HLAinteger64Interval::operator>=(LogicalTimeInterval const& value) const {
  return _impl->value >= sameInterval(value)._impl->value;
}
bool hlaapi::HLAinteger64Interval::operator<=(LogicalTimeInterval const& value) const {
  return _impl->value <= sameInterval(value)._impl->value;
}

void hlaapi::HLAinteger64Interval::setToDifference(LogicalTime const& minuend,
                                                   LogicalTime const& subtrahend) {
  const HLAinteger64Time& m = sameTime(minuend);
  const HLAinteger64Time& s = sameTime(subtrahend);
  // Throws before the store, so the old interval is kept. Equal times pass and give 0.
  if (!(m >= s)) zorv::throwOwn<IllegalTimeArithmetic>(zorv::EXC_NEGATIVE_VALUE);
  // Cannot overflow, as both times are non-negative and m is not below s: 9 and 4 give 5.
  _impl->value = m.getTime() - s.getTime();
}

hlaapi::VariableLengthData hlaapi::HLAinteger64Interval::encode() const {
  return encodeValue(_impl->value);
}
size_t hlaapi::HLAinteger64Interval::encode(void* buffer, size_t bufferSize) const {
  return encodeValue(_impl->value, buffer, bufferSize);
}
size_t hlaapi::HLAinteger64Interval::encodedLength() const { return 8; }
void hlaapi::HLAinteger64Interval::decode(VariableLengthData const& encodedValue) {
  _impl->value = decodeExact(encodedValue);
}
void hlaapi::HLAinteger64Interval::decode(void* buffer, size_t bufferSize) {
  // Reads the first 8 bytes; a null or short buffer or a negative value throws CouldNotDecode and
  // leaves the interval unchanged.
  _impl->value = decodeValue(buffer, bufferSize);
}

std::wstring hlaapi::HLAinteger64Interval::toString() const { return valueText(_impl->value); }
std::wstring hlaapi::HLAinteger64Interval::implementationName() const {
  return HLAinteger64TimeName;
}

hlaapi::Integer64 hlaapi::HLAinteger64Interval::getInterval() const { return _impl->value; }
void hlaapi::HLAinteger64Interval::setInterval(Integer64 value) {
  _impl->value = clampNegative(value);
}
hlaapi::HLAinteger64Interval::operator Integer64() const { return _impl->value; }

// ---- HLAinteger64TimeFactory ------------------------------------------------------------

hlaapi::HLAinteger64TimeFactory::HLAinteger64TimeFactory() {}
hlaapi::HLAinteger64TimeFactory::~HLAinteger64TimeFactory() noexcept {}

std::unique_ptr<hlaapi::LogicalTime> hlaapi::HLAinteger64TimeFactory::makeInitial() {
  return std::unique_ptr<LogicalTime>(new HLAinteger64Time());
}
std::unique_ptr<hlaapi::LogicalTime> hlaapi::HLAinteger64TimeFactory::makeFinal() {
  // The constructor's clamp leaves kFinal as it is, so the result satisfies isFinal.
  return std::unique_ptr<LogicalTime>(new HLAinteger64Time(kFinal));
}
std::unique_ptr<hlaapi::LogicalTimeInterval> hlaapi::HLAinteger64TimeFactory::makeZero() {
  return std::unique_ptr<LogicalTimeInterval>(new HLAinteger64Interval());
}
std::unique_ptr<hlaapi::LogicalTimeInterval> hlaapi::HLAinteger64TimeFactory::makeEpsilon() {
  // Passes the same 1 that setEpsilon stores, so isEpsilon holds for the result.
  return std::unique_ptr<LogicalTimeInterval>(new HLAinteger64Interval(1));
}

std::unique_ptr<hlaapi::LogicalTime> hlaapi::HLAinteger64TimeFactory::decodeLogicalTime(
    VariableLengthData const& encodedLogicalTime) {
  // Owned from the start, so the new time is freed if decode throws; on success ownership moves to
  // the base pointer.
  std::unique_ptr<HLAinteger64Time> t(new HLAinteger64Time());
  t->decode(encodedLogicalTime);
  return t;
}
std::unique_ptr<hlaapi::LogicalTime> hlaapi::HLAinteger64TimeFactory::decodeLogicalTime(
    void* buffer, size_t bufferSize) {
  std::unique_ptr<HLAinteger64Time> t(new HLAinteger64Time());
  t->decode(buffer, bufferSize);
  return t;
}
std::unique_ptr<hlaapi::LogicalTimeInterval>
hlaapi::HLAinteger64TimeFactory::decodeLogicalTimeInterval(VariableLengthData const& encodedValue) {
  std::unique_ptr<HLAinteger64Interval> i(new HLAinteger64Interval());
  i->decode(encodedValue);
  return i;
}
std::unique_ptr<hlaapi::LogicalTimeInterval>
hlaapi::HLAinteger64TimeFactory::decodeLogicalTimeInterval(void* buffer, size_t bufferSize) {
  std::unique_ptr<HLAinteger64Interval> i(new HLAinteger64Interval());
  i->decode(buffer, bufferSize);
  return i;
}

std::wstring hlaapi::HLAinteger64TimeFactory::getName() const { return HLAinteger64TimeName; }

std::unique_ptr<hlaapi::HLAinteger64Time> hlaapi::HLAinteger64TimeFactory::makeLogicalTime(
    Integer64 value) {
  // Checked here because the constructor would turn a negative value into 0 without telling the
  // caller.
  if (value < 0) zorv::throwOwn<InternalError>(zorv::EXC_NEGATIVE_VALUE);
  return std::unique_ptr<HLAinteger64Time>(new HLAinteger64Time(value));
}
std::unique_ptr<hlaapi::HLAinteger64Interval>
hlaapi::HLAinteger64TimeFactory::makeLogicalTimeInterval(Integer64 value) {
  // Zero is accepted and gives a zero interval; only negative values throw InternalError.
  if (value < 0) zorv::throwOwn<InternalError>(zorv::EXC_NEGATIVE_VALUE);
  return std::unique_ptr<HLAinteger64Interval>(new HLAinteger64Interval(value));
}
