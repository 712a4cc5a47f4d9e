#pragma once
// The region sets of data distribution management as the object and declaration records see
// them: pointers they hold without owning. The one exception is the interaction subscription
// region set, which the interaction subscription record owns and deletes, so its type is
// complete here.
//
// Stand-in: data distribution management is not built yet. It completes these classes (its
// region sets, their regions and their saved forms) in this header's place.
#include <cstdint>

namespace zorv {

class UpdateRegionSet;
class RemoteUpdateRegionSet;
class SubscriptionRegionSet;

class IntSubscriptionRegionSet {
 public:
  IntSubscriptionRegionSet() = default;
  IntSubscriptionRegionSet(const IntSubscriptionRegionSet&) = delete;
  IntSubscriptionRegionSet& operator=(const IntSubscriptionRegionSet&) = delete;
  ~IntSubscriptionRegionSet() = default;
};

}  // namespace zorv
