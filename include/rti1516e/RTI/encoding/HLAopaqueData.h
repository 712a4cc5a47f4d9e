// IEEE 1516.1-2010 federate interface: opaque data, a counted run of octets.
#ifndef RTI_HLAopaqueData_h
#define RTI_HLAopaqueData_h

#include <RTI/SpecificConfig.h>
#include <RTI/encoding/DataElement.h>
#include <RTI/encoding/EncodingConfig.h>
#include <RTI/VariableLengthData.h>
#include <memory>
#include <vector>

namespace rti1516e
{
   class HLAopaqueDataImplementation;

   class RTI_EXPORT HLAopaqueData : public rti1516e::DataElement
   {
   public:
      // No value.
      HLAopaqueData();

      // An owned copy of dataSize octets (no value when inData is null or dataSize is 0).
      HLAopaqueData(const Octet * inData, size_t dataSize);

      // Borrows the caller's buffer *inData of bufferSize octets, of which dataSize hold the
      // value. The buffer stays the caller's; decoding may write into it.
      HLAopaqueData(Octet ** inData, size_t bufferSize, size_t dataSize);

      HLAopaqueData(HLAopaqueData const & rhs);

      virtual ~HLAopaqueData();

      virtual RTI_UNIQUE_PTR<DataElement> clone() const;

      virtual VariableLengthData encode() const;

      virtual void encode(VariableLengthData & inData) const;

      virtual void encodeInto(std::vector<Octet> & buffer) const;

      virtual void decode(VariableLengthData const & inData);

      virtual size_t decodeFrom(std::vector<Octet> const & buffer, size_t index);

      virtual size_t getEncodedLength() const;

      virtual unsigned int getOctetBoundary() const;

      virtual size_t bufferLength() const;

      virtual size_t dataLength() const;

      // Borrows the caller's buffer, as the lending constructor does.
      virtual void setDataPointer(Octet ** inData, size_t bufferSize, size_t dataSize);

      // Copies dataSize octets into a buffer of the element's own.
      virtual void set(const Octet * inData, size_t dataSize);

      virtual const Octet * get() const;

      operator const Octet *() const;

   private:
      HLAopaqueData & operator=(HLAopaqueData const & rhs);

   protected:
      HLAopaqueDataImplementation * _impl;
   };
}

#endif  // RTI_HLAopaqueData_h
