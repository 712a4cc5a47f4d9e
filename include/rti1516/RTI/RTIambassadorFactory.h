// IEEE 1516-2000 federate interface: where a federate obtains its RTI ambassador.
#ifndef RTI1516_RTIambassadorFactory_h
#define RTI1516_RTIambassadorFactory_h

#include <RTI/SpecificConfig.h>
#include <RTI/Exception.h>
#include <RTI/RTIambassador.h>
#include <memory>
#include <string>
#include <vector>

namespace rti1516
{
   class RTI_EXPORT RTIambassadorFactory
   {
   public:
      RTIambassadorFactory();

      virtual ~RTIambassadorFactory() noexcept;

      // A new RTI ambassador with a federate-side stack of its own; the arguments are not
      // read. Throws RTIinternalError (and declares BadInitializationParameter).
      RTI_UNIQUE_PTR< RTIambassador > createRTIambassador(std::vector< std::wstring > & args);
   };
}

#endif  // RTI1516_RTIambassadorFactory_h
