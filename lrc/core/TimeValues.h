#pragma once
// Logical times and intervals made through the federation's factory, for code shared by both
// interfaces: the 2010 factory makes initial, final and zero values itself, the 2000 factory
// makes a value that is then set. Each answers null when the factory makes nothing.
#include <RTI/LogicalTime.h>
#include <RTI/LogicalTimeFactory.h>
#include <RTI/LogicalTimeInterval.h>

#include <memory>

#include "hla/api/flavour.h"

namespace zorv::timevalues {

inline std::unique_ptr<hlaapi::LogicalTime> initialTime(hlaapi::LogicalTimeFactory& factory) {
#if ZORV_API == 2000
  std::unique_ptr<hlaapi::LogicalTime> time = factory.makeLogicalTime();
  if (time) time->setInitial();
  return time;
#else
  return factory.makeInitial();
#endif
}

inline std::unique_ptr<hlaapi::LogicalTime> finalTime(hlaapi::LogicalTimeFactory& factory) {
#if ZORV_API == 2000
  std::unique_ptr<hlaapi::LogicalTime> time = factory.makeLogicalTime();
  if (time) time->setFinal();
  return time;
#else
  return factory.makeFinal();
#endif
}

inline std::unique_ptr<hlaapi::LogicalTimeInterval> zeroInterval(hlaapi::LogicalTimeFactory& factory) {
#if ZORV_API == 2000
  std::unique_ptr<hlaapi::LogicalTimeInterval> interval = factory.makeLogicalTimeInterval();
  if (interval) interval->setZero();
  return interval;
#else
  return factory.makeZero();
#endif
}

// A copy of the time; throws what the time's assignment throws for a time of another
// implementation.
inline std::unique_ptr<hlaapi::LogicalTime> copyTime(hlaapi::LogicalTimeFactory& factory, const hlaapi::LogicalTime& time) {
  std::unique_ptr<hlaapi::LogicalTime> made = initialTime(factory);
  if (made) *made = time;
  return made;
}

}  // namespace zorv::timevalues
