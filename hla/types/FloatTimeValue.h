#pragma once
// The value and arithmetic of the float logical time, shared by the 2010 interface's
// "HLAfloat64Time" and the float time of the 2000 interface's logical-time library, so that
// both advance, compare and encode alike: values from +0.0 to the largest finite double, an
// 8-byte big-endian IEEE 754 encoding. A time keeps its own epsilon (one unit in the last
// place of its value), and an advance or retreat by an interval not larger than that moves it
// by exactly that epsilon, so a non-zero step always changes a time that is not at the end of
// the range. Internal linkage: each interface's build has its own copy.
#include <RTI/Exception.h>
#include <RTI/VariableLengthData.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

#include "hla/api/flavour.h"
#include "hla/types/ExceptionMessages.h"
#include "hla/types/ieee754double.h"

namespace zorv {
namespace {

// Constant-initialised: times may be built by other libraries' static initialisers.
constexpr double kFinalValue = std::numeric_limits<double>::max();         // 0x7FEFFFFFFFFFFFFF
constexpr double kEpsilonValue = std::numeric_limits<double>::denorm_min();  // 0x0000000000000001

// Where a double falls when normalised: at or below zero (-0.0 and negatives), at or above
// the final value (the largest finite double, infinities, NaNs of either sign), or inside.
enum class Fold { Zero, Final, Inside };

inline Fold fold(double v) {
  if (v <= 0.0) return Fold::Zero;
  if (zorv::_ieee754double(v).bits > zorv::kFloatFinalBits - 1) return Fold::Final;
  return Fold::Inside;
}

inline bool isZeroBits(double v) { return zorv::_ieee754double(v).bits == 0; }

class FloatTimeValue {
 public:
  FloatTimeValue() { setInitial(); }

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
  int compare(const FloatTimeValue& other) const {
    if (this == &other) return 0;
    return value > other.value ? 1 : value < other.value ? -1 : 0;
  }

  double value;
  double epsilon;
};

class FloatIntervalValue {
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
  int compare(const FloatIntervalValue& other) const {
    if (this == &other) return 0;
    return value > other.value ? 1 : value < other.value ? -1 : 0;
  }

  double value = 0.0;
};

inline std::size_t encodeValue(double value, void* buffer, std::size_t bufferSize) {
  if (buffer == nullptr || bufferSize < 8)
    zorv::throwOwn<hlaapi::CouldNotEncode>(zorv::EXC_BUFFER_TOO_SMALL);
  zorv::putBigEndian64(static_cast<unsigned char*>(buffer), zorv::_ieee754double(value).bits);
  return 8;
}

inline hlaapi::VariableLengthData encodeValue(double value) {
  unsigned char bytes[8];
  zorv::putBigEndian64(bytes, zorv::_ieee754double(value).bits);
  return hlaapi::VariableLengthData(bytes, sizeof bytes);
}

// The double of an 8-byte encoding read from at least `size` bytes; refuses short buffers and
// values below 0.0 (-0.0 and NaNs pass and are normalised by the caller).
inline double decodeValue(const void* buffer, std::size_t size) {
  if (buffer == nullptr || size < 8)
    zorv::throwOwn<hlaapi::CouldNotDecode>(zorv::EXC_INVALID_ENCODED_VALUE);
  double v = zorv::_ieee754double::fromBits(
                 zorv::getBigEndian64(static_cast<const unsigned char*>(buffer)))
                 .value();
  if (v < 0.0) zorv::throwOwn<hlaapi::CouldNotDecode>(zorv::EXC_INVALID_ENCODED_VALUE);
  return v;
}

inline double decodeExact(hlaapi::VariableLengthData const& data) {
  if (data.size() != 8) zorv::throwOwn<hlaapi::CouldNotDecode>(zorv::EXC_INVALID_ENCODED_VALUE);
  return decodeValue(data.data(), data.size());
}

inline std::wstring valueText(double value) {
  std::wostringstream s;
  s << value;
  return s.str();
}

}  // namespace
}  // namespace zorv
