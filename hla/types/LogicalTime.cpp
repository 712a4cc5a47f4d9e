// The abstract logical-time classes: destructors, default text forms and stream operators.
#include <RTI/LogicalTime.h>
#include <RTI/LogicalTimeFactory.h>
#include <RTI/LogicalTimeInterval.h>

#include <ostream>

#include "hla/api/flavour.h"

// Backs the abstract time classes with destructors and empty texts, and streams a time or an
// interval by inserting whatever its toString returns.
hlaapi::LogicalTime::~LogicalTime() noexcept {}

std::wstring hlaapi::LogicalTime::toString() const { return std::wstring(); }

hlaapi::LogicalTimeInterval::~LogicalTimeInterval() noexcept {}

std::wstring hlaapi::LogicalTimeInterval::toString() const { return std::wstring(); }

hlaapi::LogicalTimeFactory::~LogicalTimeFactory() noexcept {}

std::wostream& hlaapi::operator<<(std::wostream& stream, LogicalTime const& value) {
  // An empty text adds no characters unless a field width is set on the stream.
  return stream << value.toString();
}

std::wostream& hlaapi::operator<<(std::wostream& stream, LogicalTimeInterval const& value) {
  return stream << value.toString();
}
