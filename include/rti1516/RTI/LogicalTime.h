// IEEE 1516-2000 federate interface: a point on the logical time axis. The classes of the
// logical time come from the logical-time library that the federate library is loaded with.
#ifndef RTI1516_LogicalTime_h
#define RTI1516_LogicalTime_h

#include <RTI/SpecificConfig.h>
#include <RTI/Exception.h>
#include <RTI/VariableLengthData.h>
#include <cstddef>
#include <string>

namespace rti1516
{
   class LogicalTimeInterval;

   // The order of the virtual operations is part of the interface.
   class FEDTIME_EXPORT LogicalTime
   {
   public:
      virtual ~LogicalTime() noexcept = 0;

      virtual void setInitial() = 0;

      virtual bool isInitial() const = 0;

      virtual void setFinal() = 0;

      virtual bool isFinal() const = 0;

      // Throws InvalidLogicalTime
      virtual LogicalTime & operator=(LogicalTime const & value) = 0;

      // Throw IllegalTimeArithmetic, InvalidLogicalTimeInterval
      virtual LogicalTime & operator+=(LogicalTimeInterval const & addend) = 0;

      virtual LogicalTime & operator-=(LogicalTimeInterval const & subtrahend) = 0;

      // Throw InvalidLogicalTime
      virtual bool operator>(LogicalTime const & value) const = 0;

      virtual bool operator<(LogicalTime const & value) const = 0;

      virtual bool operator==(LogicalTime const & value) const = 0;

      virtual bool operator>=(LogicalTime const & value) const = 0;

      virtual bool operator<=(LogicalTime const & value) const = 0;

      // Encoded value for sending times to other federates in updates or interactions.
      virtual VariableLengthData encode() const = 0;

      virtual size_t encodedLength() const = 0;

      // Alternate encode for directly filling a buffer; returns the bytes written. Throws
      // CouldNotEncode.
      virtual size_t encode(void* buffer, size_t bufferSize) const = 0;

      // Throw InternalError, CouldNotDecode
      virtual void decode(VariableLengthData const & encodedLogicalTime) = 0;

      // Alternate decode that reads directly from the start of a buffer.
      virtual void decode(void* buffer, size_t bufferSize) = 0;

      // Diagnostic text form of the time.
      virtual std::wstring toString() const;
   };
}

#endif  // RTI1516_LogicalTime_h
