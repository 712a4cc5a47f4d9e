// IEEE 1516.1-2010 federate interface: the factory of the standard integer logical time.
#ifndef RTI_HLAinteger64TimeFactory_h
#define RTI_HLAinteger64TimeFactory_h

#include <RTI/SpecificConfig.h>
#include <RTI/encoding/EncodingConfig.h>
#include <RTI/Exception.h>
#include <RTI/LogicalTimeFactory.h>
#include <RTI/VariableLengthData.h>
#include <RTI/time/HLAinteger64Time.h>
#include <RTI/time/HLAinteger64Interval.h>
#include <memory>
#include <string>

namespace rti1516e
{
   class RTI_EXPORT HLAinteger64TimeFactory : public rti1516e::LogicalTimeFactory
   {
   public:
      HLAinteger64TimeFactory();

      virtual ~HLAinteger64TimeFactory() noexcept;

      virtual RTI_UNIQUE_PTR< rti1516e::LogicalTime > makeInitial();

      virtual RTI_UNIQUE_PTR< rti1516e::LogicalTime > makeFinal();

      virtual RTI_UNIQUE_PTR< rti1516e::LogicalTimeInterval > makeZero();

      virtual RTI_UNIQUE_PTR< rti1516e::LogicalTimeInterval > makeEpsilon();

      virtual RTI_UNIQUE_PTR< rti1516e::LogicalTime > decodeLogicalTime(
         rti1516e::VariableLengthData const & encodedLogicalTime);

      virtual RTI_UNIQUE_PTR< rti1516e::LogicalTime > decodeLogicalTime(
         void* buffer, size_t bufferSize);

      virtual RTI_UNIQUE_PTR< rti1516e::LogicalTimeInterval > decodeLogicalTimeInterval(
         rti1516e::VariableLengthData const & encodedValue);

      virtual RTI_UNIQUE_PTR< rti1516e::LogicalTimeInterval > decodeLogicalTimeInterval(
         void* buffer, size_t bufferSize);

      virtual std::wstring getName() const;

   public:
      // A new time with the given value; throws InternalError for a negative value.
      virtual RTI_UNIQUE_PTR< HLAinteger64Time > makeLogicalTime(Integer64 value);

      // A new interval with the given value; throws InternalError for a negative value.
      virtual RTI_UNIQUE_PTR< HLAinteger64Interval > makeLogicalTimeInterval(Integer64 value);
   };
}

#endif  // RTI_HLAinteger64TimeFactory_h
