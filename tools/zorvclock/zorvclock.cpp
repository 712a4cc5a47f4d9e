// The logical-time library of the 2000 interface: the float time "HLAfloat64Time" (also for the
// empty name), whose values, steps and 8-byte encoding are those of the 2010 interface's
// HLAfloat64Time, and the abstract time classes themselves. Times and intervals of other
// libraries are refused with InvalidLogicalTime and InvalidLogicalTimeInterval.
#include <RTI/Exception.h>
#include <RTI/LogicalTime.h>
#include <RTI/LogicalTimeFactory.h>
#include <RTI/LogicalTimeInterval.h>
#include <RTI/VariableLengthData.h>

#include <memory>
#include <string>

#include "hla/api/flavour.h"
#include "hla/types/ExceptionMessages.h"
#include "hla/types/FloatTimeValue.h"

// ---- The abstract classes -----------------------------------------------------------------

hlaapi::LogicalTime::~LogicalTime() noexcept {}
// The text of a time class that doesn't override toString is empty; FloatTime below does override
// it.
std::wstring hlaapi::LogicalTime::toString() const { return std::wstring(); }
hlaapi::LogicalTimeInterval::~LogicalTimeInterval() noexcept {}
std::wstring hlaapi::LogicalTimeInterval::toString() const { return std::wstring(); }
hlaapi::LogicalTimeFactory::~LogicalTimeFactory() noexcept {}

namespace zorvclock {

// The name is compared exactly, so another case or a trailing space finds no factory.
const std::wstring kFloatTimeName = L"HLAfloat64Time";

class FloatTime;
class FloatInterval;

// Declared ahead because the class bodies below call these checks, while their definitions need
// both classes complete for the dynamic_cast.
const FloatTime& sameTime(hlaapi::LogicalTime const& value);
const FloatInterval& sameInterval(hlaapi::LogicalTimeInterval const& value);

// Adapts a FloatTimeValue to the abstract time. The numeric rules sit in m_value; this class adds
// the check that an operand is also a FloatTime or FloatInterval before its value is used.
class FloatTime : public hlaapi::LogicalTime {
 public:
  FloatTime() = default;
  FloatTime(FloatTime const& other) : LogicalTime(), m_value(other.m_value) {}

  void setInitial() override { m_value.setInitial(); }
  bool isInitial() const override { return m_value.isInitial(); }
  void setFinal() override { m_value.setFinal(); }
  bool isFinal() const override { return m_value.isFinal(); }

  hlaapi::LogicalTime& operator=(hlaapi::LogicalTime const& value) override {
    // sameTime throws before the assignment starts, so a refused operand leaves this time as it
    // was.
    if (this != &value) m_value = sameTime(value).m_value;
    return *this;
  }
  // Defined after FloatInterval, since value() can't be called on a class that is still incomplete
  // here.
  hlaapi::LogicalTime& operator+=(hlaapi::LogicalTimeInterval const& addend) override;
  hlaapi::LogicalTime& operator-=(hlaapi::LogicalTimeInterval const& subtrahend) override;

  // The comparisons all go through compare(), so a time of another class makes even == throw
  // instead of returning false.
  bool operator>(hlaapi::LogicalTime const& value) const override { return compare(value) > 0; }
  bool operator<(hlaapi::LogicalTime const& value) const override { return compare(value) < 0; }
  bool operator==(hlaapi::LogicalTime const& value) const override { return compare(value) == 0; }
  bool operator>=(hlaapi::LogicalTime const& value) const override { return compare(value) >= 0; }
  bool operator<=(hlaapi::LogicalTime const& value) const override { return compare(value) <= 0; }

  hlaapi::VariableLengthData encode() const override { return zorv::encodeValue(m_value.value); }
  // Must agree with what encodeValue writes, because callers size their buffers by it.
  size_t encodedLength() const override { return 8; }
  size_t encode(void* buffer, size_t bufferSize) const override {
    return zorv::encodeValue(m_value.value, buffer, bufferSize);
  }
  // This form needs exactly 8 bytes, whereas the buffer form below accepts a longer buffer and
  // reads its start. The decoding runs before setTime, so a wrong length throws with the old value
  // still in place.
  void decode(hlaapi::VariableLengthData const& encoded) override { m_value.setTime(zorv::decodeExact(encoded)); }
  void decode(void* buffer, size_t bufferSize) override {
    m_value.setTime(zorv::decodeValue(buffer, bufferSize));
  }

  std::wstring toString() const override { return zorv::valueText(m_value.value); }

  double value() const { return m_value.value; }

 private:
  int compare(hlaapi::LogicalTime const& value) const { return m_value.compare(sameTime(value).m_value); }

  zorv::FloatTimeValue m_value;
};

// The interval counterpart of FloatTime, with the same operand checks and encoding but decoded
// through setInterval and computed by FloatIntervalValue.
class FloatInterval : public hlaapi::LogicalTimeInterval {
 public:
  FloatInterval() = default;
  FloatInterval(FloatInterval const& other) : LogicalTimeInterval(), m_value(other.m_value) {}

  void setZero() override { m_value.value = 0.0; }
  bool isZero() const override { return zorv::isZeroBits(m_value.value); }
  void setEpsilon() override { m_value.value = zorv::kEpsilonValue; }
  // Compares the bit pattern, with no tolerance, so a nearby small interval doesn't count as
  // epsilon.
  bool isEpsilon() const override { return zorv::_ieee754double(m_value.value).bits == zorv::kFloatEpsilonBits; }

  hlaapi::LogicalTimeInterval& operator=(hlaapi::LogicalTimeInterval const& value) override {
    if (this != &value) m_value = sameInterval(value).m_value;
    return *this;
  }
  void setToDifference(hlaapi::LogicalTime const& minuend, hlaapi::LogicalTime const& subtrahend) override {
    // Both operands are checked before m_value changes. With 1.5 and 1.0 the result is 0.5; with
    // the two swapped the call throws IllegalTimeArithmetic.
    m_value.setToDifference(sameTime(minuend).value(), sameTime(subtrahend).value());
  }
  hlaapi::LogicalTimeInterval& operator+=(hlaapi::LogicalTimeInterval const& addend) override {
    // value() hands over a double, not a reference into the addend, so adding an interval to
    // itself doesn't read a half-changed operand.
    m_value.add(sameInterval(addend).value());
    return *this;
  }
  hlaapi::LogicalTimeInterval& operator-=(hlaapi::LogicalTimeInterval const& subtrahend) override {
    m_value.subtract(sameInterval(subtrahend).value());
    return *this;
  }

  bool operator>(hlaapi::LogicalTimeInterval const& value) const override { return compare(value) > 0; }
  bool operator<(hlaapi::LogicalTimeInterval const& value) const override { return compare(value) < 0; }
  bool operator==(hlaapi::LogicalTimeInterval const& value) const override { return compare(value) == 0; }
  bool operator>=(hlaapi::LogicalTimeInterval const& value) const override { return compare(value) >= 0; }
  bool operator<=(hlaapi::LogicalTimeInterval const& value) const override { return compare(value) <= 0; }

  hlaapi::VariableLengthData encode() const override { return zorv::encodeValue(m_value.value); }
  size_t encodedLength() const override { return 8; }
  size_t encode(void* buffer, size_t bufferSize) const override {
    return zorv::encodeValue(m_value.value, buffer, bufferSize);
  }
  void decode(hlaapi::VariableLengthData const& encoded) override {
    m_value.setInterval(zorv::decodeExact(encoded));
  }
  void decode(void* buffer, size_t bufferSize) override {
    m_value.setInterval(zorv::decodeValue(buffer, bufferSize));
  }

  std::wstring toString() const override { return zorv::valueText(m_value.value); }

  double value() const { return m_value.value; }

 private:
  int compare(hlaapi::LogicalTimeInterval const& value) const {
    return m_value.compare(sameInterval(value).m_value);
  }

  zorv::FloatIntervalValue m_value;
};

const FloatTime& sameTime(hlaapi::LogicalTime const& value) {
  // The pointer form of dynamic_cast gives null for a foreign class, which lets the code below
  // throw the interface's own exception instead of std::bad_cast.
  auto* t = dynamic_cast<const FloatTime*>(&value);
  // throwOwn has to leave by exception, since the next line dereferences t.
  if (t == nullptr) zorv::throwOwn<hlaapi::InvalidLogicalTime>(zorv::EXC_INCOMPATIBLE_TIME);
  return *t;
}

const FloatInterval& sameInterval(hlaapi::LogicalTimeInterval const& value) {
  auto* i = dynamic_cast<const FloatInterval*>(&value);
  // Uses the same message as for times; the exception type tells the two cases apart.
  if (i == nullptr) zorv::throwOwn<hlaapi::InvalidLogicalTimeInterval>(zorv::EXC_INCOMPATIBLE_TIME);
  return *i;
}

hlaapi::LogicalTime& FloatTime::operator+=(hlaapi::LogicalTimeInterval const& addend) {
  // The operand check comes first, then add applies the time's own rules: 1.0 plus 0.5 gives 1.5,
  // 1.0 plus epsilon gives the next larger double, and epsilon added to the final time throws
  // IllegalTimeArithmetic.
  m_value.add(sameInterval(addend).value());
  return *this;
}

hlaapi::LogicalTime& FloatTime::operator-=(hlaapi::LogicalTimeInterval const& subtrahend) {
  m_value.subtract(sameInterval(subtrahend).value());
  return *this;
}

// Holds no state, and its products keep no link to it, so they may outlive the factory. The caller
// owns each one.
class FloatTimeFactory : public hlaapi::LogicalTimeFactory {
 public:
  // A new time needs no further setup: it starts as the initial time, which encodes as eight zero
  // bytes.
  std::unique_ptr<hlaapi::LogicalTime> makeLogicalTime() override { return std::make_unique<FloatTime>(); }
  std::unique_ptr<hlaapi::LogicalTimeInterval> makeLogicalTimeInterval() override {
    return std::make_unique<FloatInterval>();
  }
};

}  // namespace zorvclock

std::unique_ptr<hlaapi::LogicalTimeFactory> hlaapi::LogicalTimeFactoryFactory::makeLogicalTimeFactory(
    std::wstring const& implementationName) {
  // An empty name selects the float time as the default.
  if (implementationName.empty() || implementationName == zorvclock::kFloatTimeName)
    return std::make_unique<zorvclock::FloatTimeFactory>();
  // An unknown name such as HLAinteger64Time yields a null pointer rather than an exception, so
  // callers must test the result before use.
  return nullptr;
}
