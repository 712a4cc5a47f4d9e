// The out-of-line constructors and destructors of the 2010 interface's abstract classes.
// Defining the destructors here puts the classes' virtual tables and type information into
// this library, once, where federates and the ambassador implementation find them.
#include <RTI/FederateAmbassador.h>
#include <RTI/RTIambassador.h>
#include <RTI/RTIambassadorFactory.h>

rti1516e::RTIambassador::RTIambassador() noexcept {}

rti1516e::RTIambassador::~RTIambassador() {}

rti1516e::FederateAmbassador::FederateAmbassador() {}

rti1516e::FederateAmbassador::~FederateAmbassador() noexcept {}

rti1516e::RTIambassadorFactory::RTIambassadorFactory() {}

rti1516e::RTIambassadorFactory::~RTIambassadorFactory() noexcept {}
