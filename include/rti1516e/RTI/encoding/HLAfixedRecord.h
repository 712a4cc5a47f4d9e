// IEEE 1516.1-2010 federate interface: fixed records, an ordered list of fields.
#ifndef RTI_HLAfixedRecord_h
#define RTI_HLAfixedRecord_h

#include <RTI/SpecificConfig.h>
#include <RTI/encoding/DataElement.h>
#include <RTI/encoding/EncodingConfig.h>
#include <RTI/VariableLengthData.h>
#include <memory>
#include <vector>

namespace rti1516e
{
   class HLAfixedRecordImplementation;

   class RTI_EXPORT HLAfixedRecord : public rti1516e::DataElement
   {
   public:
      HLAfixedRecord();

      // Deep copy: every field, lent ones included, is copied and owned by the copy.
      HLAfixedRecord(HLAfixedRecord const & rhs);

      virtual ~HLAfixedRecord();

      virtual RTI_UNIQUE_PTR<DataElement> clone() const;

      virtual VariableLengthData encode() const;

      virtual void encode(VariableLengthData & inData) const;

      virtual void encodeInto(std::vector<Octet> & buffer) const;

      virtual void decode(VariableLengthData const & inData);

      virtual size_t decodeFrom(std::vector<Octet> const & buffer, size_t index);

      virtual size_t getEncodedLength() const;

      virtual unsigned int getOctetBoundary() const;

      virtual bool isSameTypeAs(DataElement const & inData) const;

      virtual bool hasElementSameTypeAs(size_t index, DataElement const & inData) const;

      virtual size_t size() const;

      // Appends a copy of dataElement, owned by the record.
      virtual void appendElement(const DataElement & dataElement);

      // Appends the caller's element, used in place; a null pointer is ignored.
      virtual void appendElementPointer(DataElement * dataElement);

      virtual void set(size_t index, const DataElement & dataElement);

      virtual void setElementPointer(size_t index, DataElement * dataElement);

      virtual const DataElement & get(size_t index) const;

      DataElement const & operator[](size_t index) const;

   private:
      HLAfixedRecord & operator=(HLAfixedRecord const & rhs);

   protected:
      HLAfixedRecordImplementation * _impl;
   };
}

#endif  // RTI_HLAfixedRecord_h
