// IEEE 1516-2000 federate interface: a non-negative distance on the logical time axis.
#ifndef RTI1516_LogicalTimeInterval_h
#define RTI1516_LogicalTimeInterval_h

#include <RTI/SpecificConfig.h>
#include <RTI/Exception.h>
#include <RTI/VariableLengthData.h>
#include <cstddef>
#include <string>

namespace rti1516
{
   class LogicalTime;

   // The order of the virtual operations is part of the interface.
   class FEDTIME_EXPORT LogicalTimeInterval
   {
   public:
      virtual ~LogicalTimeInterval() noexcept = 0;

      virtual void setZero() = 0;

      virtual bool isZero() const = 0;

      virtual void setEpsilon() = 0;

      virtual bool isEpsilon() const = 0;

      // Throws InvalidLogicalTimeInterval
      virtual LogicalTimeInterval & operator=(LogicalTimeInterval const & value) = 0;

      // Sets this interval to minuend - subtrahend; throws InvalidLogicalTime,
      // IllegalTimeArithmetic.
      virtual void setToDifference(LogicalTime const & minuend, LogicalTime const & subtrahend) = 0;

      // Throw IllegalTimeArithmetic, InvalidLogicalTimeInterval
      virtual LogicalTimeInterval & operator+=(LogicalTimeInterval const & addend) = 0;

      virtual LogicalTimeInterval & operator-=(LogicalTimeInterval const & subtrahend) = 0;

      // Throw InvalidLogicalTimeInterval
      virtual bool operator>(LogicalTimeInterval const & value) const = 0;

      virtual bool operator<(LogicalTimeInterval const & value) const = 0;

      virtual bool operator==(LogicalTimeInterval const & value) const = 0;

      virtual bool operator>=(LogicalTimeInterval const & value) const = 0;

      virtual bool operator<=(LogicalTimeInterval const & value) const = 0;

      // Encoded value for sending intervals to other federates in updates or interactions.
      virtual VariableLengthData encode() const = 0;

      virtual size_t encodedLength() const = 0;

      // Alternate encode for directly filling a buffer; returns the bytes written. Throws
      // CouldNotEncode.
      virtual size_t encode(void* buffer, size_t bufferSize) const = 0;

      // Throw InternalError, CouldNotDecode
      virtual void decode(VariableLengthData const & encodedValue) = 0;

      // Alternate decode that reads directly from the start of a buffer.
      virtual void decode(void* buffer, size_t bufferSize) = 0;

      // Diagnostic text form of the interval.
      virtual std::wstring toString() const;
   };
}

#endif  // RTI1516_LogicalTimeInterval_h
