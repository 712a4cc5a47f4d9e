// IEEE 1516.1-2010 federate interface: the interval of the standard integer logical time.
#ifndef RTI_HLAinteger64Interval_h
#define RTI_HLAinteger64Interval_h

#include <RTI/SpecificConfig.h>
#include <RTI/encoding/EncodingConfig.h>
#include <RTI/Exception.h>
#include <RTI/LogicalTime.h>
#include <RTI/LogicalTimeInterval.h>
#include <RTI/VariableLengthData.h>
#include <string>

namespace rti1516e
{
   class HLAinteger64IntervalImpl;

   class RTI_EXPORT HLAinteger64Interval : public rti1516e::LogicalTimeInterval
   {
   public:
      // The zero interval.
      HLAinteger64Interval();

      // Callable with a bare number without a cast, so a function that takes an
      // HLAinteger64Interval const & also accepts an Integer64.
      HLAinteger64Interval(Integer64 value);

      // A copy of an interval of this class; zero for any other.
      HLAinteger64Interval(rti1516e::LogicalTimeInterval const & value);

      // Chosen when the argument is statically an HLAinteger64Interval; one seen through a
      // LogicalTimeInterval reference goes to the constructor above instead.
      HLAinteger64Interval(HLAinteger64Interval const & value);

      virtual ~HLAinteger64Interval() noexcept;

      virtual void setZero();

      virtual bool isZero() const;

      virtual void setEpsilon();

      virtual bool isEpsilon() const;

      virtual rti1516e::LogicalTimeInterval & operator=(rti1516e::LogicalTimeInterval const & value);

      // Changes this interval in place and returns it as the base type, so a chained call reaches
      // only what LogicalTimeInterval declares.
      virtual rti1516e::LogicalTimeInterval & operator+=(
         rti1516e::LogicalTimeInterval const & addend);

      virtual rti1516e::LogicalTimeInterval & operator-=(
         rti1516e::LogicalTimeInterval const & subtrahend);

      virtual bool operator>(rti1516e::LogicalTimeInterval const & value) const;

      virtual bool operator<(rti1516e::LogicalTimeInterval const & value) const;

      virtual bool operator==(rti1516e::LogicalTimeInterval const & value) const;

      virtual bool operator>=(rti1516e::LogicalTimeInterval const & value) const;

      virtual bool operator<=(rti1516e::LogicalTimeInterval const & value) const;

      // Overwrites this interval with minuend less subtrahend, so the order of the arguments
      // matters: times 12 and 5 give 7.
      virtual void setToDifference(
         rti1516e::LogicalTime const & minuend,
         rti1516e::LogicalTime const & subtrahend);

      virtual rti1516e::VariableLengthData encode() const;

      // The caller supplies the storage and states its capacity in bufferSize; encodedLength()
      // tells beforehand how much is needed.
      virtual size_t encode(void* buffer, size_t bufferSize) const;

      virtual size_t encodedLength() const;

      virtual void decode(rti1516e::VariableLengthData const & encodedValue);

      virtual void decode(void* buffer, size_t bufferSize);

      virtual std::wstring toString() const;

      virtual std::wstring implementationName() const;

   public:
      virtual Integer64 getInterval() const;

      virtual void setInterval(Integer64 value);

      // The base-typed operator= above does not count as a copy assignment, so without this one
      // the compiler would generate its own and share _impl between objects.
      virtual HLAinteger64Interval & operator=(HLAinteger64Interval const & value);

      // Not virtual, unlike getInterval(), so a derived class cannot override it through this
      // class.
      operator Integer64() const;

   private:
      HLAinteger64IntervalImpl* _impl;
   };
}

#endif  // RTI_HLAinteger64Interval_h
