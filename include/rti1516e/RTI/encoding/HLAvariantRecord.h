// IEEE 1516.1-2010 federate interface: variant records, a discriminant and the value of the
// alternative it selects.
#ifndef RTI_HLAvariantRecord_h
#define RTI_HLAvariantRecord_h

#include <RTI/SpecificConfig.h>
#include <RTI/encoding/DataElement.h>
#include <RTI/encoding/EncodingConfig.h>
#include <RTI/VariableLengthData.h>
#include <memory>
#include <vector>

namespace rti1516e
{
   class HLAvariantRecordImplementation;

   class RTI_EXPORT HLAvariantRecord : public rti1516e::DataElement
   {
   public:
      // The discriminant's type is that of the prototype, which is copied.
      HLAvariantRecord(const DataElement & discriminantPrototype);

      // Deep copy: every alternative's value, lent ones included, is copied and owned.
      HLAvariantRecord(HLAvariantRecord const & rhs);

      virtual ~HLAvariantRecord();

      virtual RTI_UNIQUE_PTR<DataElement> clone() const;

      virtual VariableLengthData encode() const;

      virtual void encode(VariableLengthData & inData) const;

      virtual void encodeInto(std::vector<Octet> & buffer) const;

      virtual void decode(VariableLengthData const & inData);

      virtual size_t decodeFrom(std::vector<Octet> const & buffer, size_t index);

      virtual size_t getEncodedLength() const;

      virtual unsigned int getOctetBoundary() const;

      virtual bool isSameTypeAs(DataElement const & inData) const;

      // Whether inData is of the type of the alternative that discriminant selects.
      virtual bool isSameTypeAs(DataElement const & discriminant, DataElement const & inData) const;

      virtual bool hasMatchingDiscriminantTypeAs(DataElement const & dataElement) const;

      // Adds an alternative whose value is a copy of valuePrototype, and selects it.
      virtual void addVariant(const DataElement & discriminant, const DataElement & valuePrototype);

      // Adds an alternative that uses the caller's value in place (none when valuePtr is null),
      // and selects it.
      virtual void addVariantPointer(const DataElement & discriminant, DataElement * valuePtr);

      // Selects the alternative of discriminant for encoding.
      virtual void setDiscriminant(const DataElement & discriminant);

      virtual void setVariant(const DataElement & discriminant, DataElement const & value);

      virtual void setVariantPointer(const DataElement & discriminant, DataElement * valuePtr);

      // The discriminant found by the last decode, or the prototype before any.
      virtual const DataElement & getDiscriminant() const;

      // The value found by the last decode.
      virtual const DataElement & getVariant() const;

   private:
      HLAvariantRecord();

      HLAvariantRecord & operator=(HLAvariantRecord const & rhs);

   protected:
      HLAvariantRecordImplementation * _impl;
   };
}

#endif  // RTI_HLAvariantRecord_h
