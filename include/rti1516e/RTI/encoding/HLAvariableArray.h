// IEEE 1516.1-2010 federate interface: counted arrays of one element type.
#ifndef RTI_HLAvariableArray_h
#define RTI_HLAvariableArray_h

#include <RTI/SpecificConfig.h>
#include <RTI/encoding/DataElement.h>
#include <RTI/encoding/EncodingConfig.h>
#include <RTI/VariableLengthData.h>
#include <memory>
#include <vector>

namespace rti1516e
{
   class HLAvariableArrayImplementation;

   class RTI_EXPORT HLAvariableArray : public rti1516e::DataElement
   {
   public:
      // An empty array of the prototype's type; the prototype is copied.
      HLAvariableArray(const DataElement & protoType);

      // Deep copy: every element, lent ones included, is copied and owned by the copy.
      HLAvariableArray(HLAvariableArray const & rhs);

      virtual ~HLAvariableArray();

      virtual RTI_UNIQUE_PTR<DataElement> clone() const;

      virtual VariableLengthData encode() const;

      virtual void encode(VariableLengthData & inData) const;

      virtual void encodeInto(std::vector<Octet> & buffer) const;

      virtual void decode(VariableLengthData const & inData);

      virtual size_t decodeFrom(std::vector<Octet> const & buffer, size_t index);

      virtual size_t getEncodedLength() const;

      virtual unsigned int getOctetBoundary() const;

      virtual bool isSameTypeAs(DataElement const & inData) const;

      virtual size_t size() const;

      virtual bool hasPrototypeSameTypeAs(DataElement const & dataElement) const;

      // Appends a copy of dataElement, owned by the array.
      virtual void addElement(const DataElement & dataElement);

      // Appends the caller's element, used in place; the caller keeps it alive.
      virtual void addElementPointer(DataElement * dataElement);

      virtual void set(size_t index, const DataElement & dataElement);

      virtual void setElementPointer(size_t index, DataElement * dataElement);

      virtual const DataElement & get(size_t index) const;

      DataElement const & operator[](size_t index) const;

   private:
      HLAvariableArray();

      HLAvariableArray & operator=(HLAvariableArray const & rhs);

   protected:
      HLAvariableArrayImplementation * _impl;
   };
}

#endif  // RTI_HLAvariableArray_h
