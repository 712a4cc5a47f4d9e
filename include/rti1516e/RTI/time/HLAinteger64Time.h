// IEEE 1516.1-2010 federate interface: the standard integer logical time "HLAinteger64Time".
#ifndef RTI_HLAinteger64Time_h
#define RTI_HLAinteger64Time_h

#include <RTI/SpecificConfig.h>
#include <RTI/encoding/EncodingConfig.h>
#include <RTI/Exception.h>
#include <RTI/LogicalTime.h>
#include <RTI/LogicalTimeInterval.h>
#include <RTI/VariableLengthData.h>
#include <string>

namespace rti1516e
{
   class HLAinteger64TimeImpl;

   class RTI_EXPORT HLAinteger64Time : public rti1516e::LogicalTime
   {
   public:
      // The initial time.
      HLAinteger64Time();

      // Also serves as an implicit conversion, so an Integer64 can be assigned to a time or passed
      // where a constant HLAinteger64Time reference is expected.
      HLAinteger64Time(Integer64 value);

      // A copy of a time of this class; the initial time for any other.
      HLAinteger64Time(rti1516e::LogicalTime const & value);

      // Needed because the object holds a raw pointer: a member-by-member copy would leave both
      // times using the same implementation object.
      HLAinteger64Time(HLAinteger64Time const & value);

      virtual ~HLAinteger64Time() noexcept;

      virtual void setInitial();

      virtual bool isInitial() const;

      virtual void setFinal();

      virtual bool isFinal() const;

      virtual rti1516e::LogicalTime & operator=(rti1516e::LogicalTime const & value);

      // A bare number does not convert to the abstract interval type, so "t += 5" does not
      // compile; write "t += HLAinteger64Interval(5)".
      virtual rti1516e::LogicalTime & operator+=(rti1516e::LogicalTimeInterval const & addend);

      virtual rti1516e::LogicalTime & operator-=(rti1516e::LogicalTimeInterval const & subtrahend);

      virtual bool operator>(rti1516e::LogicalTime const & value) const;

      virtual bool operator<(rti1516e::LogicalTime const & value) const;

      virtual bool operator==(rti1516e::LogicalTime const & value) const;

      virtual bool operator>=(rti1516e::LogicalTime const & value) const;

      virtual bool operator<=(rti1516e::LogicalTime const & value) const;

      virtual rti1516e::VariableLengthData encode() const;

      // Writes into memory the caller owns, of bufferSize octets; the overload above returns the
      // encoding in an object of its own instead.
      virtual size_t encode(void* buffer, size_t bufferSize) const;

      virtual size_t encodedLength() const;

      virtual void decode(rti1516e::VariableLengthData const & encodedLogicalTime);

      virtual void decode(void* buffer, size_t bufferSize);

      virtual std::wstring toString() const;

      virtual std::wstring implementationName() const;

   public:
      virtual Integer64 getTime() const;

      virtual void setTime(Integer64 value);

      // Returns the concrete type, so getTime() can follow an assignment directly, which the
      // base-typed overload does not allow.
      virtual HLAinteger64Time & operator=(HLAinteger64Time const & value);

      // Makes "t + 5" plain integer arithmetic: the result is a number, not a time, and t keeps
      // its value.
      operator Integer64() const;

   private:
      HLAinteger64TimeImpl* _impl;
   };
}

#endif  // RTI_HLAinteger64Time_h
