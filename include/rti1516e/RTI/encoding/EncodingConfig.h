// IEEE 1516.1-2010 federate interface: basic types of the encoding classes.
#ifndef RTI_EncodingConfig_h
#define RTI_EncodingConfig_h

#include <RTI/SpecificConfig.h>
#include <utility>

// The fixed-size integers belong to the interface's namespace, so that federate code may
// spell rti1516e::Integer64; the encoding classes and the integer time use them unqualified.
namespace rti1516e
{
   typedef char Integer8;
   typedef short Integer16;
   typedef int Integer32;
   typedef long long Integer64;
   typedef Integer8 Octet;
   typedef std::pair< Octet, Octet > OctetPair;
}

#endif  // RTI_EncodingConfig_h
