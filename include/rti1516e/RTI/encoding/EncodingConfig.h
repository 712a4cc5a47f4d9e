// IEEE 1516.1-2010 federate interface: basic types of the encoding classes.
#ifndef RTI_EncodingConfig_h
#define RTI_EncodingConfig_h

#include <RTI/SpecificConfig.h>
#include <utility>

// Fixed-size integers of the basic classes (Integer64 comes with the platform configuration).
typedef short Integer16;
typedef int Integer32;

namespace rti1516e
{
   typedef char Octet;
   typedef std::pair< Octet, Octet > OctetPair;
}

#endif  // RTI_EncodingConfig_h
