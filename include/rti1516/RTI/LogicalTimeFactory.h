// IEEE 1516-2000 federate interface: the factory of logical times and intervals, and the entry
// point of the logical-time library that makes factories.
#ifndef RTI1516_LogicalTimeFactory_h
#define RTI1516_LogicalTimeFactory_h

#include <RTI/SpecificConfig.h>
#include <RTI/Exception.h>
#include <RTI/LogicalTime.h>
#include <RTI/LogicalTimeInterval.h>
#include <memory>
#include <string>

namespace rti1516
{
   // Makes times and intervals of one implementation; each new value is to be set before use.
   // The order of the virtual operations is part of the interface. Throw InternalError.
   class FEDTIME_EXPORT LogicalTimeFactory
   {
   public:
      virtual ~LogicalTimeFactory() noexcept = 0;

      virtual RTI_UNIQUE_PTR< LogicalTime > makeLogicalTime() = 0;

      virtual RTI_UNIQUE_PTR< LogicalTimeInterval > makeLogicalTimeInterval() = 0;
   };

   // Entry point of the logical-time library: the factory for a time implementation name, or
   // an empty pointer when the library knows no such implementation.
   class FEDTIME_EXPORT LogicalTimeFactoryFactory
   {
   public:
      static RTI_UNIQUE_PTR< LogicalTimeFactory > makeLogicalTimeFactory(
         std::wstring const & implementationName);
   };
}

#endif  // RTI1516_LogicalTimeFactory_h
