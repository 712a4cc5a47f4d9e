// IEEE 1516.1-2010 federate interface: fixed arrays of one element type.
#ifndef RTI_HLAfixedArray_h
#define RTI_HLAfixedArray_h

#include <RTI/SpecificConfig.h>
#include <RTI/encoding/DataElement.h>
#include <RTI/encoding/EncodingConfig.h>
#include <RTI/VariableLengthData.h>
#include <memory>
#include <vector>

namespace rti1516e
{
   class HLAfixedArrayImplementation;

   class RTI_EXPORT HLAfixedArray : public rti1516e::DataElement
   {
   public:
      // length slots of the prototype's type; the prototype is copied.
      HLAfixedArray(const DataElement & protoType, size_t length);

      // Deep copy: every element, lent ones included, is copied and owned by the copy.
      HLAfixedArray(HLAfixedArray const & rhs);

      virtual ~HLAfixedArray();

      virtual RTI_UNIQUE_PTR<DataElement> clone() const;

      virtual VariableLengthData encode() const;

      virtual void encode(VariableLengthData & inData) const;

      virtual void encodeInto(std::vector<Octet> & buffer) const;

      virtual void decode(VariableLengthData const & inData);

      virtual size_t decodeFrom(std::vector<Octet> const & buffer, size_t index);

      virtual size_t getEncodedLength() const;

      virtual unsigned int getOctetBoundary() const;

      virtual bool isSameTypeAs(DataElement const & inData) const;

      virtual bool hasPrototypeSameTypeAs(DataElement const & dataElement) const;

      virtual size_t size() const;

      // Stores a copy of dataElement, owned by the array.
      virtual void set(size_t index, const DataElement & dataElement);

      // Uses the caller's element in place; the caller keeps it alive.
      virtual void setElementPointer(size_t index, DataElement * dataElement);

      virtual const DataElement & get(size_t index) const;

      DataElement const & operator[](size_t index) const;

   private:
      HLAfixedArray();

      HLAfixedArray & operator=(HLAfixedArray const & rhs);

   protected:
      HLAfixedArrayImplementation * _impl;
   };
}

#endif  // RTI_HLAfixedArray_h
