// IEEE 1516.1-2010 federate interface: the standard float logical time "HLAfloat64Time".
#ifndef RTI_HLAfloat64Time_h
#define RTI_HLAfloat64Time_h

#include <RTI/SpecificConfig.h>
#include <RTI/Exception.h>
#include <RTI/LogicalTime.h>
#include <RTI/LogicalTimeInterval.h>
#include <RTI/VariableLengthData.h>
#include <string>

namespace rti1516e
{
   // Only a pointer to this class is stored, so its declaration is enough here and its members can
   // change without changing the size of HLAfloat64Time.
   class HLAfloat64TimeImpl;

   class RTI_EXPORT HLAfloat64Time : public rti1516e::LogicalTime
   {
   public:
      // The initial time.
      HLAfloat64Time();

      // Not explicit, so "t = 2.5" compiles: this constructor makes a temporary, which the class's
      // own operator= then takes.
      HLAfloat64Time(double const & value);

      // A copy of a time of this class; the initial time for any other.
      HLAfloat64Time(rti1516e::LogicalTime const & value);

      HLAfloat64Time(HLAfloat64Time const & value);

      virtual ~HLAfloat64Time() noexcept;

      virtual void setInitial();

      virtual bool isInitial() const;

      virtual void setFinal();

      virtual bool isFinal() const;

      virtual rti1516e::LogicalTime & operator=(rti1516e::LogicalTime const & value);

      // Takes an interval, not a time or a bare number; the result is a LogicalTime, so getTime()
      // cannot be called on it directly.
      virtual rti1516e::LogicalTime & operator+=(rti1516e::LogicalTimeInterval const & addend);

      virtual rti1516e::LogicalTime & operator-=(rti1516e::LogicalTimeInterval const & subtrahend);

      virtual bool operator>(rti1516e::LogicalTime const & value) const;

      virtual bool operator<(rti1516e::LogicalTime const & value) const;

      virtual bool operator==(rti1516e::LogicalTime const & value) const;

      virtual bool operator>=(rti1516e::LogicalTime const & value) const;

      virtual bool operator<=(rti1516e::LogicalTime const & value) const;

      virtual rti1516e::VariableLengthData encode() const;

      virtual size_t encode(void* buffer, size_t bufferSize) const;

      virtual size_t encodedLength() const;

      virtual void decode(rti1516e::VariableLengthData const & encodedLogicalTime);

      virtual void decode(void* buffer, size_t bufferSize);

      virtual std::wstring toString() const;

      virtual std::wstring implementationName() const;

   public:
      virtual double getTime() const;

      virtual void setTime(double value);

      // Without this overload the compiler would supply an assignment that copies the _impl
      // pointer, leaving two times with one implementation object.
      virtual HLAfloat64Time & operator=(HLAfloat64Time const & value);

      // Lets a time stand in a numeric expression: "t < 3.0" compares two doubles, while "t1 < t2"
      // uses the member operator above.
      operator double() const;

   private:
      HLAfloat64TimeImpl* _impl;
   };
}

#endif  // RTI_HLAfloat64Time_h
