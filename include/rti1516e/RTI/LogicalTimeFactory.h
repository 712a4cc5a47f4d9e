// IEEE 1516.1-2010 federate interface: factories of logical times and intervals.
#ifndef RTI_LogicalTimeFactory_h
#define RTI_LogicalTimeFactory_h

#include <RTI/SpecificConfig.h>
#include <RTI/Exception.h>
#include <RTI/LogicalTime.h>
#include <RTI/LogicalTimeInterval.h>
#include <RTI/VariableLengthData.h>
#include <memory>
#include <string>

namespace rti1516e
{
   // Makes times and intervals of one implementation. The order of the virtual operations is
   // part of the interface. The make and decode operations throw InternalError, the decode
   // operations also CouldNotDecode.
   class RTI_EXPORT LogicalTimeFactory
   {
   public:
      virtual ~LogicalTimeFactory() noexcept = 0;

      // A new time holding the initial time.
      virtual RTI_UNIQUE_PTR< LogicalTime > makeInitial() = 0;

      // A new time holding the final time.
      virtual RTI_UNIQUE_PTR< LogicalTime > makeFinal() = 0;

      // A new interval holding zero.
      virtual RTI_UNIQUE_PTR< LogicalTimeInterval > makeZero() = 0;

      // A new interval holding epsilon.
      virtual RTI_UNIQUE_PTR< LogicalTimeInterval > makeEpsilon() = 0;

      // A new time decoded from an encoded time.
      virtual RTI_UNIQUE_PTR< LogicalTime > decodeLogicalTime(
         VariableLengthData const & encodedLogicalTime) = 0;

      virtual RTI_UNIQUE_PTR< LogicalTime > decodeLogicalTime(
         void* buffer, size_t bufferSize) = 0;

      // A new interval decoded from an encoded interval.
      virtual RTI_UNIQUE_PTR< LogicalTimeInterval > decodeLogicalTimeInterval(
         VariableLengthData const & encodedValue) = 0;

      virtual RTI_UNIQUE_PTR< LogicalTimeInterval > decodeLogicalTimeInterval(
         void* buffer, size_t bufferSize) = 0;

      virtual std::wstring getName() const = 0;
   };
}

namespace rti1516e
{
   // The factories of the standard implementations, "HLAfloat64Time" (also for an empty name)
   // and "HLAinteger64Time"; an empty pointer for any other name.
   class RTI_EXPORT HLAlogicalTimeFactoryFactory
   {
   public:
      static RTI_UNIQUE_PTR< LogicalTimeFactory > makeLogicalTimeFactory(
         std::wstring const & implementationName);
   };

   // Entry point of a separate logical-time library.
   class FEDTIME_EXPORT LogicalTimeFactoryFactory
   {
   public:
      static RTI_UNIQUE_PTR< LogicalTimeFactory > makeLogicalTimeFactory(
         std::wstring const & implementationName);
   };
}

#endif  // RTI_LogicalTimeFactory_h
