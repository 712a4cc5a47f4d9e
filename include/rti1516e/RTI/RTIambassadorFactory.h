// IEEE 1516.1-2010 federate interface: the factory of RTI ambassadors.
#ifndef RTI_RTIambassadorFactory_h
#define RTI_RTIambassadorFactory_h

#include <RTI/SpecificConfig.h>
#include <RTI/Exception.h>
#include <RTI/RTIambassador.h>
#include <memory>

namespace rti1516e
{
   class RTI_EXPORT RTIambassadorFactory
   {
   public:
      RTIambassadorFactory();

      virtual ~RTIambassadorFactory() noexcept;

      // A new RTI ambassador, owned by the caller; every call makes one of its own.
      // Throws RTIinternalError.
      RTI_UNIQUE_PTR< RTIambassador > createRTIambassador();
   };
}

#endif  // RTI_RTIambassadorFactory_h
