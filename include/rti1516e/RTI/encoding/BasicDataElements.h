// IEEE 1516.1-2010 federate interface: the basic encoding classes and the two strings.
#ifndef RTI_BasicDataElements_h
#define RTI_BasicDataElements_h

#include <RTI/SpecificConfig.h>
#include <RTI/encoding/DataElement.h>
#include <RTI/encoding/EncodingConfig.h>
#include <RTI/VariableLengthData.h>
#include <memory>
#include <string>
#include <vector>

namespace rti1516e
{
// Every class holds its value, or is bound to the caller's variable given by pointer; a
// bound element reads and writes that variable and never owns it.
#define DEFINE_ENCODING_HELPER_CLASS(EncodableDataType, SimpleDataType)                       \
   class EncodableDataType##Implementation;                                                   \
                                                                                              \
   class RTI_EXPORT EncodableDataType : public rti1516e::DataElement                          \
   {                                                                                          \
   public:                                                                                    \
      EncodableDataType();                                                                    \
                                                                                              \
      EncodableDataType(SimpleDataType const & inData);                                       \
                                                                                              \
      /* Bound to the caller's variable, which must outlive the element's use of it. */       \
      EncodableDataType(SimpleDataType * inData);                                             \
                                                                                              \
      EncodableDataType(EncodableDataType const & rhs);                                       \
                                                                                              \
      virtual ~EncodableDataType();                                                           \
                                                                                              \
      EncodableDataType & operator=(EncodableDataType const & rhs);                           \
                                                                                              \
      virtual RTI_UNIQUE_PTR<DataElement> clone() const;                                      \
                                                                                              \
      virtual VariableLengthData encode() const;                                              \
                                                                                              \
      virtual void encode(VariableLengthData & inData) const;                                 \
                                                                                              \
      virtual void encodeInto(std::vector<Octet> & buffer) const;                             \
                                                                                              \
      virtual void decode(VariableLengthData const & inData);                                 \
                                                                                              \
      virtual size_t decodeFrom(std::vector<Octet> const & buffer, size_t index);             \
                                                                                              \
      virtual size_t getEncodedLength() const;                                                \
                                                                                              \
      virtual unsigned int getOctetBoundary() const;                                          \
                                                                                              \
      virtual Integer64 hash() const;                                                         \
                                                                                              \
      virtual void setDataPointer(SimpleDataType * inData);                                   \
                                                                                              \
      virtual void set(SimpleDataType inData);                                                \
                                                                                              \
      virtual SimpleDataType get() const;                                                     \
                                                                                              \
      EncodableDataType & operator=(SimpleDataType rhs);                                      \
                                                                                              \
      operator SimpleDataType() const;                                                        \
                                                                                              \
   protected:                                                                                 \
      EncodableDataType##Implementation * _impl;                                              \
   };

   // Each line below expands to a forward-declared implementation class and a DataElement subclass
   // that reaches it through _impl; the second argument fixes the C++ type used by the
   // constructors, set, get, setDataPointer and the conversions. Several classes share one C++
   // type: Octet is a typedef of char, so HLAASCIIchar, HLAbyte and HLAoctet all take char, and
   // each BE/LE pair takes the same type, so the compiler accepts a value meant for one in the
   // other. Passing a value and passing a pointer select different constructors, so
   // HLAinteger64BE(0) is ambiguous between Integer64 and a null pointer, while HLAinteger32BE(0)
   // matches Integer32 exactly.
   DEFINE_ENCODING_HELPER_CLASS(HLAASCIIchar, char)
   DEFINE_ENCODING_HELPER_CLASS(HLAASCIIstring, std::string)
   DEFINE_ENCODING_HELPER_CLASS(HLAboolean, bool)
   DEFINE_ENCODING_HELPER_CLASS(HLAbyte, Octet)
   DEFINE_ENCODING_HELPER_CLASS(HLAfloat32BE, float)
   DEFINE_ENCODING_HELPER_CLASS(HLAfloat32LE, float)
   DEFINE_ENCODING_HELPER_CLASS(HLAfloat64BE, double)
   DEFINE_ENCODING_HELPER_CLASS(HLAfloat64LE, double)
   DEFINE_ENCODING_HELPER_CLASS(HLAinteger16LE, Integer16)
   DEFINE_ENCODING_HELPER_CLASS(HLAinteger16BE, Integer16)
   DEFINE_ENCODING_HELPER_CLASS(HLAinteger32BE, Integer32)
   DEFINE_ENCODING_HELPER_CLASS(HLAinteger32LE, Integer32)
   DEFINE_ENCODING_HELPER_CLASS(HLAinteger64BE, Integer64)
   DEFINE_ENCODING_HELPER_CLASS(HLAinteger64LE, Integer64)
   DEFINE_ENCODING_HELPER_CLASS(HLAoctet, Octet)
   DEFINE_ENCODING_HELPER_CLASS(HLAoctetPairBE, OctetPair)
   DEFINE_ENCODING_HELPER_CLASS(HLAoctetPairLE, OctetPair)
   DEFINE_ENCODING_HELPER_CLASS(HLAunicodeChar, wchar_t)
   DEFINE_ENCODING_HELPER_CLASS(HLAunicodeString, std::wstring)

#undef DEFINE_ENCODING_HELPER_CLASS
}

#endif  // RTI_BasicDataElements_h
