// IEEE 1516-2000 federate interface: everything a federate needs, in one include.
#ifndef RTI1516_RTI1516_h
#define RTI1516_RTI1516_h

#include <RTI/SpecificConfig.h>
#include <RTI/Enums.h>
#include <RTI/Exception.h>
#include <RTI/VariableLengthData.h>
#include <RTI/Handle.h>
#include <RTI/Typedefs.h>
#include <RTI/RangeBounds.h>
#include <RTI/LogicalTime.h>
#include <RTI/LogicalTimeInterval.h>
#include <RTI/LogicalTimeFactory.h>
#include <RTI/FederateAmbassador.h>
#include <RTI/NullFederateAmbassador.h>
#include <RTI/RTIambassador.h>
#include <RTI/RTIambassadorFactory.h>

#endif  // RTI1516_RTI1516_h
