// IEEE 1516.1-2010 federate interface: the interface of every encoding class.
#ifndef RTI_DataElement_h
#define RTI_DataElement_h

#include <RTI/SpecificConfig.h>
#include <RTI/encoding/EncodingConfig.h>
#include <RTI/encoding/EncodingExceptions.h>
#include <RTI/VariableLengthData.h>
#include <cstddef>
#include <memory>
#include <vector>

namespace rti1516e
{
   class RTI_EXPORT DataElement
   {
   public:
      virtual ~DataElement() = 0;

      // A new, unbound deep copy that the caller owns.
      virtual RTI_UNIQUE_PTR<DataElement> clone() const = 0;

      virtual VariableLengthData encode() const = 0;

      virtual void encode(VariableLengthData & inData) const = 0;

      // Appends the encoding at the end of buffer.
      virtual void encodeInto(std::vector<Octet> & buffer) const = 0;

      virtual void decode(VariableLengthData const & inData) = 0;

      // Decodes the encoding that starts at index; returns the index just past it.
      virtual size_t decodeFrom(std::vector<Octet> const & buffer, size_t index) = 0;

      virtual size_t getEncodedLength() const = 0;

      virtual unsigned int getOctetBoundary() const = 0;

      // True when inData is of exactly the same class.
      virtual bool isSameTypeAs(DataElement const & inData) const;

      virtual Integer64 hash() const;
   };
}

#endif  // RTI_DataElement_h
