// IEEE 1516.1-2010 federate interface: exceptions of the encoding classes.
#ifndef RTI_EncodingExceptions_h
#define RTI_EncodingExceptions_h

// EncoderException is one of the interface's exceptions.
#include <RTI/Exception.h>

#endif  // RTI_EncodingExceptions_h
