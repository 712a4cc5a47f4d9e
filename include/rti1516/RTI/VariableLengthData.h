// IEEE 1516-2000 federate interface: variable-length data.
#ifndef RTI1516_VariableLengthData_h
#define RTI1516_VariableLengthData_h

#include <RTI/SpecificConfig.h>
#include <cstddef>

namespace rti1516
{
   // Internal record that holds the bytes of a value.
   class VariableLengthDataImplementation;

   class RTI_EXPORT VariableLengthData
   {
   public:
      VariableLengthData();

      // Caller is free to delete inData after the call.
      VariableLengthData(void const * inData, size_t inSize);

      // Caller is free to delete rhs after the call.
      VariableLengthData(VariableLengthData const & rhs);

      ~VariableLengthData();

      // Caller is free to delete rhs after the call.
      VariableLengthData & operator=(VariableLengthData const & rhs);

      // Valid for the lifetime of this object or until it is given new data.
      void const * data() const;
      size_t size() const;

      // Caller is free to delete inData after the call.
      void setData(void const * inData, size_t inSize);

      // Caller keeps inData valid and unchanged for the lifetime of this object, or until it
      // is given new data.
      void setDataPointer(void* inData, size_t inSize);

      // Caller gives up ownership of inData to this object, which frees it with an array
      // delete (e.g. char* data = new char[20]).
      void takeDataPointer(void* inData, size_t inSize);

   private:
      friend class VariableLengthDataFriend;

      VariableLengthDataImplementation* _impl;
   };
}

#endif  // RTI1516_VariableLengthData_h
