// The supplemental information of the 2010 interface that comes with reflections, received
// interactions and removals. Values are stored as given.
#include <RTI/Typedefs.h>

#include "hla/api/flavour.h"

// Records which optional details came with a callback. Each constructor sets the flags to match
// the arguments it was given, so code reading a record should test the flag before using the
// member. A detail not given leaves its member at its default, which for the producer is an
// invalid handle.
#define ZORV_SUPPLEMENTAL_INFO(C)                                                                 \
  hlaapi::C::C() : hasProducingFederate(false), hasSentRegions(false) {}                         \
  hlaapi::C::C(FederateHandle const& producer)                                                    \
      : hasProducingFederate(true), hasSentRegions(false), producingFederate(producer) {}        \
  hlaapi::C::C(FederateHandle const& producer, RegionHandleSet const& regions)                    \
      : hasProducingFederate(true), hasSentRegions(true), producingFederate(producer),           \
        sentRegions(regions) {}                                                                   \
  hlaapi::C::C(RegionHandleSet const& regions)                                                    \
      : hasProducingFederate(false), hasSentRegions(true), sentRegions(regions) {}

// An empty region set passed in still sets hasSentRegions, which keeps "sent but empty" apart from
// "not sent".
ZORV_SUPPLEMENTAL_INFO(SupplementalReflectInfo)
ZORV_SUPPLEMENTAL_INFO(SupplementalReceiveInfo)

#undef ZORV_SUPPLEMENTAL_INFO

hlaapi::SupplementalRemoveInfo::SupplementalRemoveInfo() : hasProducingFederate(false) {}

hlaapi::SupplementalRemoveInfo::SupplementalRemoveInfo(FederateHandle const& producer)
    : hasProducingFederate(true), producingFederate(producer) {}
