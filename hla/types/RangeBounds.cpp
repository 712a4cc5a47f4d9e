// Small records of the interface: range bounds of a region's dimension. Values are stored as
// given, without checks.
#include <RTI/RangeBounds.h>

#include "hla/api/flavour.h"

// Keeps two independent bounds, both 0 by default, and leaves it to the caller to keep the lower
// one below the upper.
hlaapi::RangeBounds::RangeBounds() : _lowerBound(0), _upperBound(0) {}

hlaapi::RangeBounds::RangeBounds(unsigned long lowerBound, unsigned long upperBound)
    : _lowerBound(lowerBound), _upperBound(upperBound) {}

hlaapi::RangeBounds::~RangeBounds() noexcept {}

hlaapi::RangeBounds::RangeBounds(RangeBounds const& rhs)
    : _lowerBound(rhs._lowerBound), _upperBound(rhs._upperBound) {}

hlaapi::RangeBounds& hlaapi::RangeBounds::operator=(RangeBounds const& rhs) {
  if (this != &rhs) {
    _lowerBound = rhs._lowerBound;
    _upperBound = rhs._upperBound;
  }
  return *this;
}

unsigned long hlaapi::RangeBounds::getLowerBound() const { return _lowerBound; }
unsigned long hlaapi::RangeBounds::getUpperBound() const { return _upperBound; }
// Moving a range takes two calls, and the pair can be out of order in between: going from 0..10 to
// 20..30, setting the lower bound first gives 20..10 for a moment.
void hlaapi::RangeBounds::setLowerBound(unsigned long lowerBound) { _lowerBound = lowerBound; }
void hlaapi::RangeBounds::setUpperBound(unsigned long upperBound) { _upperBound = upperBound; }
