// What the 2000 interface's abstract classes own in the library: their constructors and
// destructors, so that their vtables and type information live here and federates that
// derive from them link against zorvlink alone.
#include <RTI/FederateAmbassador.h>
#include <RTI/RTIambassador.h>
#include <RTI/RTIambassadorFactory.h>

rti1516::FederateAmbassador::FederateAmbassador() {}
rti1516::FederateAmbassador::~FederateAmbassador() noexcept {}

rti1516::RTIambassador::RTIambassador() noexcept {}
rti1516::RTIambassador::~RTIambassador() {}

rti1516::RTIambassadorFactory::RTIambassadorFactory() {}
rti1516::RTIambassadorFactory::~RTIambassadorFactory() noexcept {}
