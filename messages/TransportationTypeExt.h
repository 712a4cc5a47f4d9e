#pragma once
// Transportation of an internal message: the standard's two kinds plus the low-latency and
// bulk-volume variants the RTI routes by. Stored in bits 2 to 4 of a message's flag word.
// The type is the same for both interfaces; each interface namespace names it too, so that
// federate-side code says hlaapi::TransportationTypeExt.

namespace zorv {

enum TransportationTypeExt : unsigned {
  TRANSPORTATION_NONE = 0,
  TRANSPORTATION_RELIABLE = 1,
  TRANSPORTATION_BEST_EFFORT = 2,
  TRANSPORTATION_LL_RELIABLE = 3,
  TRANSPORTATION_LL_BEST_EFFORT = 4,
  TRANSPORTATION_BULK_RELIABLE = 5,
  TRANSPORTATION_BULK_BEST_EFFORT = 6
};

}  // namespace zorv

#define ZORV_NAME_TRANSPORTATION_TYPE_EXT  \
  using ::zorv::TransportationTypeExt;     \
  using ::zorv::TRANSPORTATION_NONE;       \
  using ::zorv::TRANSPORTATION_RELIABLE;   \
  using ::zorv::TRANSPORTATION_BEST_EFFORT; \
  using ::zorv::TRANSPORTATION_LL_RELIABLE; \
  using ::zorv::TRANSPORTATION_LL_BEST_EFFORT; \
  using ::zorv::TRANSPORTATION_BULK_RELIABLE; \
  using ::zorv::TRANSPORTATION_BULK_BEST_EFFORT;

namespace rti1516e {
ZORV_NAME_TRANSPORTATION_TYPE_EXT
}  // namespace rti1516e

namespace rti1516 {
ZORV_NAME_TRANSPORTATION_TYPE_EXT
}  // namespace rti1516

#undef ZORV_NAME_TRANSPORTATION_TYPE_EXT
