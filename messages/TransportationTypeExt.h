#pragma once
// Transportation of an internal message: the standard's two kinds plus the low-latency and
// bulk-volume variants the RTI routes by. Stored in bits 2 to 4 of a message's flag word.

namespace rti1516e {

enum TransportationTypeExt : unsigned {
  TRANSPORTATION_NONE = 0,
  TRANSPORTATION_RELIABLE = 1,
  TRANSPORTATION_BEST_EFFORT = 2,
  TRANSPORTATION_LL_RELIABLE = 3,
  TRANSPORTATION_LL_BEST_EFFORT = 4,
  TRANSPORTATION_BULK_RELIABLE = 5,
  TRANSPORTATION_BULK_BEST_EFFORT = 6
};

}  // namespace rti1516e
