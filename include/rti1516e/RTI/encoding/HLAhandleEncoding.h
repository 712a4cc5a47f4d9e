// Conversions between the raw encoding of a handle (the octets its encode() gives) and the
// MOM's HLAhandle form, a variable array of HLAbyte. Not part of the standard interface;
// any octet string is accepted as a raw encoding.
#ifndef RTI_HLAhandleEncoding_h
#define RTI_HLAhandleEncoding_h

#include <RTI/SpecificConfig.h>
#include <RTI/Exception.h>
#include <RTI/VariableLengthData.h>
#include <RTI/encoding/HLAvariableArray.h>

namespace rti1516e
{
   // One HLAbyte per raw octet; an empty raw encoding gives an empty array.
   RTI_EXPORT HLAvariableArray HandleEnc2HLAhandle(VariableLengthData const & raw);

   // The octet form of that array: a 4-octet big-endian count, then the raw octets.
   RTI_EXPORT VariableLengthData HandleEnc2HLAhandleEnc(VariableLengthData const & raw);

   // The raw octets held by an array of HLAbyte; an empty array throws CouldNotEncode.
   RTI_EXPORT VariableLengthData HLAhandle2HandleEnc(HLAvariableArray const & array);

   // The raw octets of an HLAhandle octet form; a count of 0 throws CouldNotDecode, a
   // malformed form EncoderException.
   RTI_EXPORT VariableLengthData HLAhandleEnc2HandleEnc(VariableLengthData const & encoded);
}

#endif  // RTI_HLAhandleEncoding_h
